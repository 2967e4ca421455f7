// A desktop panel for the tray tests: a StatusNotifierWatcher on the desktop's own bus
// (tray_panel.py watcher) and one-shot panel actions against a registered item.
import { PyService, runPy } from "./pyservice.mjs";

export class Panel {
  static async start(desktop) {
    const p = new Panel();
    p.service = await PyService.start(desktop, "tray_panel.py", ["watcher"]);
    p.events = p.service.events;
    return p;
  }

  waitFor(pred, opts) {
    return this.service.waitFor(pred, opts);
  }

  // The bus name of the next item that registers.
  registered(opts) {
    return this.waitFor((e) => e.registered, opts).then((e) => e.registered);
  }

  stop() {
    return this.service.stop();
  }
}

// One panel action: "dump", "group", "click ID", "call METHOD X Y". Answers its JSON line.
export async function panel(desktop, ...args) {
  const out = await runPy(desktop, "tray_panel.py", args);
  return JSON.parse(out.trim().split("\n").pop());
}
