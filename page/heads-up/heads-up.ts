// The heads-up line: things about the computer itself that can spoil a call (a low battery, power
// saver, notification banners on a shared screen, a busy processor). The host reports the raw
// state (`computer_state`); the rules that turn it into notes live here. A note never changes a
// check's verdict, the overall verdict or the tray.
import type { StoreApi } from "zustand/vanilla";

import { Runs } from "../checks/lib/runner";
import { commands } from "../host";
import type { ReadinessStore } from "../store/readiness";
import type { HeadsUpNote } from "../store/types";

export const POWER_SAVER_TEXT = "Power saver is on — video may stutter.";
export const BANNERS_TEXT = "Notifications will pop up if you share your screen.";
export const BUSY_TEXT = "Your computer is busy — close heavy apps for smoother video.";
export const NOTIFICATION_SETTINGS = "Notification settings";

export const batteryText = (percent: number) => `Battery at ${Math.round(percent)} % — plug in before the call.`;

export const LOW_BATTERY_PERCENT = 20;
export const LOW_BATTERY_MINUTES = 30;
export const BUSY_PRESSURE = 60;
export const BUSY_USE = 90;
/** A host that takes longer than this to answer is treated as one that can tell nothing. */
export const COMPUTER_STATE_WAIT_MS = 1000;

/** A finite number in [min, max], else unknown. */
function num(value: unknown, min = -Infinity, max = Infinity): number | null {
  return typeof value === "number" && Number.isFinite(value) && value >= min && value <= max ? value : null;
}

/**
 * The notes the host's answer calls for, in their fixed order: battery, power, notifications,
 * busy. Anything but an object gives none; a missing field, or one of the wrong type, is unknown
 * and gives no note of its own.
 */
export function headsUpNotes(answer: unknown): HeadsUpNote[] {
  if (typeof answer !== "object" || answer === null || Array.isArray(answer)) return [];
  const s = answer as Record<string, unknown>;
  const notes: HeadsUpNote[] = [];
  const percent = num(s.batteryPercent, 0, 100);
  const minutes = num(s.minutesToEmpty);
  // Zero (or less) is how the battery services say the time is not estimated yet.
  const fewMinutes = minutes !== null && minutes > 0 && minutes <= LOW_BATTERY_MINUTES;
  const lowBattery = percent !== null && (percent <= LOW_BATTERY_PERCENT || fewMinutes);
  if (s.onBattery === true && lowBattery) notes.push({ id: "battery", text: batteryText(percent) });
  if (s.powerSaver === true) notes.push({ id: "power", text: POWER_SAVER_TEXT });
  if (s.banners === true) {
    notes.push({
      id: "notifications",
      text: BANNERS_TEXT,
      action: { label: NOTIFICATION_SETTINGS, pane: "notifications" },
    });
  }
  const pressure = num(s.cpuPressure);
  const use = num(s.cpuUse);
  if ((pressure !== null && pressure >= BUSY_PRESSURE) || (use !== null && use >= BUSY_USE)) {
    notes.push({ id: "busy", text: BUSY_TEXT });
  }
  return notes;
}

/** The host's answer, or null when the bridge is missing, fails or is slow. */
export function askComputerState(): Promise<unknown> {
  const late = new Promise((done) => setTimeout(done, COMPUTER_STATE_WAIT_MS, null));
  return Promise.race([commands.computerState().catch(() => null), late]);
}

const key = (notes: readonly HeadsUpNote[]) => notes.map((n) => n.text).join("\n");

// Only the newest request counts: an answer to any older one arrives too late.
const requests = new Runs();

/** Asks the host afresh and stores the notes, unless a newer request was made meanwhile. */
export async function refreshHeadsUp(store: Pick<StoreApi<ReadinessStore>, "getState">): Promise<void> {
  const request = requests.start();
  const notes = headsUpNotes(await askComputerState());
  // An unchanged list is not written again, so nothing downstream hears of it twice.
  if (!request.aborted && key(store.getState().headsUp) !== key(notes)) store.getState().setHeadsUp(notes);
}

/**
 * Refreshes the notes now when the page is shown, at the start of every full run (it raises the
 * permission gate's counter, and only a full run does) and each time the window comes back into
 * view (`paused` mirrors its visibility). A hidden window asks nothing: its next show asks. The
 * returned function stops watching and drops any answer still on its way.
 */
export function watchHeadsUp(store: StoreApi<ReadinessStore>): () => void {
  const unsubscribe = store.subscribe((state, prev) => {
    if (state.paused) return;
    if (state.gateToken !== prev.gateToken || prev.paused) void refreshHeadsUp(store);
  });
  if (!store.getState().paused) void refreshHeadsUp(store);
  return () => {
    unsubscribe();
    requests.drop();
  };
}
