// The network card: latency verdict, signal bars (their heights come from the style sheet), and
// a drawer with a re-check and the call path once the check has settled.
import { useEffect } from "preact/hooks";

import { callPathLine } from "../../checks/lib/call-path";
import { signalBars, startNetworkRunner } from "../../checks/network";
import { readinessStore } from "../../store/readiness";
import type { CheckState } from "../../store/types";
import { useReadiness } from "../../store/use-readiness";
import { CheckCard } from "../check-card";
import type { CardProps } from "./card-props";

export function NetBars({ state }: { state: CheckState }) {
  const lit = signalBars(state);
  return (
    <span class={state === "warn" ? "netbars warn" : "netbars"} aria-hidden="true">
      {[0, 1, 2, 3].map((i) => (
        <span key={i} class={i < lit ? "on" : undefined} />
      ))}
    </span>
  );
}

export function NetworkCard({ index, expanded, toggle }: CardProps) {
  const result = useReadiness((s) => s.results.network);
  const path = useReadiness((s) => s.facts.network?.path);
  useEffect(() => startNetworkRunner(readinessStore), []);

  const { state } = result;
  const detail = result.detail || "Checking…";
  const settled = state !== "checking" && state !== "idle";
  const drawer = (
    <>
      <div class="row apart">
        <span class="foot-note">{result.detail}</span>
        <button type="button" class="btn sm accent" onClick={() => readinessStore.getState().recheck("network")}>
          Re-check
        </button>
      </div>
      {path && <div class="foot-note call-path">{callPathLine(path)}</div>}
    </>
  );
  return (
    <CheckCard
      icon="network"
      title={result.title}
      value={detail}
      state={state}
      index={index}
      canExpand={settled}
      expanded={expanded}
      toggle={toggle}
      right={settled ? <NetBars state={state} /> : undefined}
      drawer={drawer}
    />
  );
}
