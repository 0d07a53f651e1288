// The footer's "Copy report": the report goes to the clipboard and nowhere else, and the outcome
// is said in a live region of its own, so the button keeps its size and focus stays on it.
import { useEffect, useState } from "preact/hooks";

import { later } from "../app/later";
import { readinessStore } from "../store/readiness";
import { StatusGlyph } from "./check-card";
import { Icon } from "./icons";

/** The report's builder: in once the page is idle after its first paint. */
export const reportPart = later(() => import("./report"));

/** How long the outcome stays said (and the button's tick shown) before both clear. */
export const CONFIRM_MS = 4000;

type Outcome = "copied" | "failed" | null;

const SAID: Record<Exclude<Outcome, null>, string> = {
  copied: "Report copied.",
  failed: "Couldn't copy the report.",
};

export function ReportButton() {
  const [outcome, setOutcome] = useState<Outcome>(null);
  // Clearing the words lets the same outcome be announced again on the next copy.
  useEffect(() => {
    if (!outcome) return;
    const timer = setTimeout(() => setOutcome(null), CONFIRM_MS);
    return () => clearTimeout(timer);
  }, [outcome]);

  const onClick = () => {
    setOutcome(null);
    // Built and handed over inside the click: the clipboard only accepts it from a user's action.
    const copy = ({ copyText, reportEnv, reportText }: typeof import("./report")) => {
      const text = reportText(readinessStore.getState(), reportEnv(), new Date());
      void copyText(text).then((ok) => setOutcome(ok ? "copied" : "failed"));
    };
    const report = reportPart.loaded;
    if (report) copy(report);
    else reportPart.load().then(copy, () => setOutcome("failed"));
  };

  return (
    <>
      <button type="button" class="btn ghost sm no-drag report-btn" onClick={onClick}>
        {outcome ? <StatusGlyph kind={outcome === "copied" ? "pass" : "warn"} size={14} /> : <Icon name="copy" />}
        Copy report
      </button>
      <span class="sr-only report-said" role="status" aria-live="polite" aria-atomic="true">
        {outcome ? SAID[outcome] : ""}
      </span>
    </>
  );
}
