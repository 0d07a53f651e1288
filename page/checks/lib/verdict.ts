// What a check's judgement writes into its result; the check adds its own id and title.
import type { CheckFix, CheckResult } from "../../store/types";

export type Verdict = Pick<CheckResult, "state" | "detail" | "fix" | "metric">;

/** The fix that runs the check again; the speaker's card asks it as "Try again". */
export function retry(label = "Retry"): CheckFix {
  return { label, action: "retry" };
}
