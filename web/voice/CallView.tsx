// The call view (every member's tile, one of them large when focused) and the call's floating
// video tiles shown while the call view is closed.
import { Monitor, Volume2 } from "lucide-react";
import { displayNameOf, useChatStore } from "@engine/chatStore";
import { useVoicePresenceStore } from "@engine/voicePresenceStore";
import {
  callTileKey,
  closeCallView,
  focusCallTile,
  setCallViewMode,
  useCallViewStore,
} from "@shell/navigation/callView";
import { useAuthStore } from "@shell/session/session";
import { Avatar } from "@social/Avatar";
import { RoomName } from "./RoomName";
import { VoiceDock } from "./VoiceDock";
import { useVoiceStore } from "./voiceStore";

interface Tile {
  key: string;
  userId: string;
  kind: "screen" | "camera" | "voice";
}

function useTiles(): Tile[] {
  const channelId = useVoiceStore((s) => s.channelId);
  const peers = useVoiceStore((s) => s.peers);
  const camera = useVoiceStore((s) => s.camera);
  const sharing = useVoiceStore((s) => s.sharing);
  const members = useVoicePresenceStore((s) => s.members);
  const me = useAuthStore((s) => s.userId);
  const ids = new Set<string>(Object.keys(peers));
  for (const m of Object.values(members)) if (m.channel_id === channelId) ids.add(m.user_id);
  if (me) ids.delete(me);
  const tiles: Tile[] = [];
  const own = me ?? "self";
  tiles.push({
    key: callTileKey("self", camera ? "camera" : "voice", me),
    userId: own,
    kind: camera ? "camera" : "voice",
  });
  if (sharing) tiles.push({ key: callTileKey("self", "screen", me), userId: own, kind: "screen" });
  for (const id of ids) {
    const p = peers[id];
    const m = members[id];
    if (p?.streaming || m?.streaming)
      tiles.push({ key: callTileKey(id, "screen", me), userId: id, kind: "screen" });
    tiles.push({
      key: callTileKey(id, "camera", me),
      userId: id,
      kind: p?.camera || m?.camera ? "camera" : "voice",
    });
  }
  return tiles;
}

function TileView({ tile, large }: { tile: Tile; large?: boolean }) {
  const users = useChatStore((s) => s.users);
  const speaking = useVoiceStore((s) => s.speaking[tile.userId] ?? false);
  const me = useAuthStore((s) => s.user);
  const user = users[tile.userId] ?? (me?.id === tile.userId ? me : undefined);
  const name = displayNameOf(user) || "Вы";
  return (
    <button
      type="button"
      className={`tv-tile${large ? " tv-tile-large" : ""}${speaking ? " tv-tile-speaking" : ""}`}
      onClick={() => focusCallTile(large ? null : tile.key)}
    >
      <Avatar user={user} id={tile.userId} name={name} size={large ? 96 : 56} />
      <span className="tv-tile-name">
        {tile.kind === "screen" && <Monitor size={14} aria-hidden="true" />}
        {name}
      </span>
    </button>
  );
}

export function CallView() {
  const name = useVoiceStore((s) => s.channelName);
  const focus = useCallViewStore((s) => s.focus);
  const layout = useCallViewStore((s) => s.layout);
  const tiles = useTiles();
  const focused = tiles.find((t) => t.key === focus);
  return (
    <section className="tv-call" data-testid="call-view">
      <header className="tv-call-head">
        <Volume2 size={18} aria-hidden="true" />
        <strong className="tv-grow tv-truncate">
          <RoomName name={name} />
        </strong>
        <button
          type="button"
          className="tv-btn"
          onClick={() => void setCallViewMode(layout === "split" ? "call" : "split")}
        >
          {layout === "split" ? "Только звонок" : "Звонок и чат"}
        </button>
        <button type="button" className="tv-btn" onClick={() => void setCallViewMode("chat")}>
          Только чат
        </button>
        <button type="button" className="tv-btn" onClick={closeCallView}>
          Свернуть
        </button>
      </header>
      {focused && <TileView tile={focused} large />}
      <div className="tv-tiles">
        {tiles
          .filter((t) => t !== focused)
          .map((t) => (
            <TileView key={t.key} tile={t} />
          ))}
      </div>
      <VoiceDock mode="strip" />
    </section>
  );
}

/** Floating tiles of the members with a camera or a screen, while the call view is closed. */
export function CallVideoGrid() {
  const tiles = useTiles().filter((t) => t.kind !== "voice");
  if (tiles.length === 0) return null;
  return (
    <div className="tv-video-grid">
      {tiles.map((t) => (
        <TileView key={t.key} tile={t} />
      ))}
    </div>
  );
}
