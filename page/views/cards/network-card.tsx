// The network card: latency verdict, signal bars (their heights come from the style sheet),
// and a re-check in the drawer when it needs a look.
import { useEffect } from "preact/hooks";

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
  useEffect(() => startNetworkRunner(readinessStore), []);

  const { state } = result;
  const detail = result.detail || "Checking…";
  const drawer = (
    <div class="row apart">
      <span class="foot-note">{result.detail}</span>
      <button type="button" class="btn sm accent" onClick={() => readinessStore.getState().recheck("network")}>
        Re-check
      </button>
    </div>
  );
  return (
    <CheckCard
      icon="network"
      title={result.title}
      value={detail}
      state={state}
      index={index}
      canExpand={state === "warn" || state === "fail"}
      expanded={expanded}
      toggle={toggle}
      right={state !== "checking" && state !== "idle" ? <NetBars state={state} /> : undefined}
      drawer={drawer}
    />
  );
}
