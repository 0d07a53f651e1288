// Tells screen-reader users each check's verdict as it lands. The header's status is the overall
// verdict's live region; this one carries the cards' own verdicts. Only settled results speak:
// "Checking…" and untouched cards stay quiet, so a run does not set off a burst of messages.
import { useEffect, useState } from "preact/hooks";

import { readinessStore } from "../store/readiness";
import { CHECK_IDS, type CheckResult } from "../store/types";

const QUIET_STATES = new Set(["idle", "checking"]);

/** What a change of results has to say: "Title: detail" for each check that newly settled. */
export function verdictAnnouncement(results: Record<string, CheckResult>, prev: Record<string, CheckResult>): string {
  return CHECK_IDS.map((id) => {
    const now = results[id];
    const before = prev[id];
    if (!now || QUIET_STATES.has(now.state)) return "";
    if (before && before.state === now.state && before.detail === now.detail) return "";
    return `${now.title}: ${now.detail}`;
  })
    .filter(Boolean)
    .join(" ");
}

export function CheckAnnouncer() {
  const [message, setMessage] = useState("");
  useEffect(
    () =>
      readinessStore.subscribe((state, prev) => {
        if (state.results === prev.results) return;
        const said = verdictAnnouncement(state.results, prev.results);
        if (said) setMessage(said);
      }),
    [],
  );
  return (
    <div class="sr-only check-announcer" aria-live="polite" aria-atomic="true">
      {message}
    </div>
  );
}
