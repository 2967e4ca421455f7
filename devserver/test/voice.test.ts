// Voice states over the gateway: a client reports its own room, the service keeps it, tells
// the room's audience, and ends it when the link that joined goes away.
import assert from "node:assert/strict";
import { after, afterEach, before, beforeEach, describe, it } from "node:test";
import { SEED } from "../src/seed.js";
import { GatewayLink, sleep, startServer, type TestServer } from "./helpers.js";

let t: TestServer;
const links: GatewayLink[] = [];

before(async () => {
  t = await startServer({ heartbeatMs: 5000 });
});
after(() => t.close());
beforeEach(() => t.api("POST", "/__test/reset"));
afterEach(() => links.splice(0).forEach((l) => l.close()));

async function signedOn(login: string) {
  const s = await t.signIn(login);
  const l = await GatewayLink.open(t.url);
  links.push(l);
  const ready = await l.identify(s.access_token);
  assert.equal(ready.t, "READY");
  return { link: l, ready };
}

const voiceOf = (userId: string) => (f: { op: number; t: string | null; d: any }) =>
  f.op === 0 && f.t === "VOICE_STATE_UPDATE" && f.d?.user_id === userId;

const join = (l: GatewayLink, channel_id: string | null, extra: Record<string, unknown> = {}) =>
  l.send({ op: 0, t: "VOICE_STATE_UPDATE", d: { channel_id, ...extra } });

describe("voice states", () => {
  it("a join reaches the guild's members and a leave ends it", async () => {
    const a = await signedOn("demo");
    const b = await signedOn("friend");
    join(a.link, SEED.channels.voice, { muted: true });
    const seen = await b.link.next(voiceOf(SEED.demo.id));
    assert.deepEqual(seen.d, {
      user_id: SEED.demo.id,
      channel_id: SEED.channels.voice,
      guild_id: SEED.guild,
      muted: true,
      deafened: false,
      streaming: false,
      camera: false,
    });
    join(a.link, null);
    const left = await b.link.next(voiceOf(SEED.demo.id));
    assert.equal(left.d.channel_id, null);
  });

  it("READY carries who is in voice already", async () => {
    const a = await signedOn("demo");
    join(a.link, SEED.channels.voice);
    await a.link.next(voiceOf(SEED.demo.id));
    const b = await signedOn("friend");
    assert.deepEqual(
      b.ready.d.voice_states.map((v: { user_id: string; channel_id: string }) => [v.user_id, v.channel_id]),
      [[SEED.demo.id, SEED.channels.voice]],
    );
  });

  it("the link that joined closing takes the user out of the room", async () => {
    const a = await signedOn("demo");
    const b = await signedOn("friend");
    join(a.link, SEED.channels.voice);
    await b.link.next(voiceOf(SEED.demo.id));
    a.link.close();
    const left = await b.link.next(voiceOf(SEED.demo.id));
    assert.equal(left.d.channel_id, null);
    const c = await signedOn("friend");
    assert.deepEqual(c.ready.d.voice_states, []);
  });

  it("a DM call room is seen by the DM's members", async () => {
    const a = await signedOn("demo");
    const b = await signedOn("friend");
    join(a.link, `call:${SEED.dm}`);
    const seen = await b.link.next(voiceOf(SEED.demo.id));
    assert.equal(seen.d.channel_id, `call:${SEED.dm}`);
    assert.equal(seen.d.guild_id, null);
  });

  // Rooms the user may not be in are refused without a word: nobody sees them there.
  const refused: { name: string; channel: string }[] = [
    { name: "a text channel", channel: SEED.channels.general },
    { name: "a voice channel of a guild the user is not in", channel: `${SEED.publicGuilds[2]}2` },
    { name: "an unknown channel", channel: "999999" },
    { name: "a call room of a DM the user is not in", channel: "call:999999" },
    { name: "a call room named after a guild channel", channel: `call:${SEED.channels.voice}` },
  ];
  for (const c of refused) {
    it(`refused: ${c.name}`, async () => {
      const a = await signedOn("demo");
      join(a.link, c.channel);
      await sleep(150);
      const b = await signedOn("friend");
      assert.deepEqual(b.ready.d.voice_states, []);
      assert.equal(a.link.frames.filter(voiceOf(SEED.demo.id)).length, 0);
    });
  }

  it("a voice state before sign-on is a fault", async () => {
    const l = await GatewayLink.open(t.url);
    links.push(l);
    await l.next((f) => f.op === 10);
    join(l, SEED.channels.voice);
    const fault = await l.next((f) => f.op === 40);
    assert.equal(fault.d.code, 4002);
  });

  it("moving to another room tells the old room's audience that the user left it", async () => {
    const a = await signedOn("demo");
    const b = await signedOn("friend");
    join(a.link, SEED.channels.voice);
    await b.link.next(voiceOf(SEED.demo.id));
    join(a.link, `call:${SEED.dm}`);
    const left = await b.link.next(voiceOf(SEED.demo.id));
    assert.equal(left.d.channel_id, null);
    const moved = await b.link.next(voiceOf(SEED.demo.id));
    assert.equal(moved.d.channel_id, `call:${SEED.dm}`);
  });
});
