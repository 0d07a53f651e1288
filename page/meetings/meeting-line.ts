// The meeting line of the preflight view: which meeting it names and how it reads at an instant.
import type { Meeting } from "../store/types";

const MINUTE_MS = 60_000;

/** From `lead` minutes before its start until its end; of overlapping ones, the first to start. */
export function currentMeeting(list: readonly Meeting[], now: number, leadMinutes: number): Meeting | null {
  let best: Meeting | null = null;
  for (const m of list) {
    if (now < m.start - leadMinutes * MINUTE_MS || now >= m.end) continue;
    if (!best || m.start < best.start || (m.start === best.start && m.id < best.id)) best = m;
  }
  return best;
}

/** "{title} · in N min" (rounded up), "· now" in its first minute, "· started N min ago" (whole minutes). */
export function lineText(m: Meeting, now: number): string {
  const title = m.title.trim() || "Meeting";
  if (now < m.start) return `${title} · in ${Math.max(1, Math.ceil((m.start - now) / MINUTE_MS))} min`;
  const minutes = Math.floor((now - m.start) / MINUTE_MS);
  return minutes < 1 ? `${title} · now` : `${title} · started ${minutes} min ago`;
}

/** The next instant after `now` at which the line shows another meeting or other words; null for none. */
export function nextLineChange(list: readonly Meeting[], now: number, leadMinutes: number): number | null {
  const times: number[] = [];
  for (const m of list) times.push(m.start - leadMinutes * MINUTE_MS, m.end);
  const shown = currentMeeting(list, now, leadMinutes);
  // Every whole minute from its start is where its words change, before and after the start.
  if (shown) times.push(shown.start + (Math.floor((now - shown.start) / MINUTE_MS) + 1) * MINUTE_MS);
  const later = times.filter((t) => t > now);
  return later.length > 0 ? Math.min(...later) : null;
}
