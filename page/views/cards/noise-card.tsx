// The background noise card: the room level beside the pill; no drawer.
import { useEffect } from "preact/hooks";

import { dbLabel, startNoiseRunner } from "../../checks/noise";
import { readinessStore } from "../../store/readiness";
import { useReadiness } from "../../store/use-readiness";
import { CheckCard } from "../check-card";
import type { CardProps } from "./card-props";

export function NoiseCard({ index, expanded, toggle }: CardProps) {
  const result = useReadiness((s) => s.results.noise);
  useEffect(() => startNoiseRunner(readinessStore), []);
  return (
    <CheckCard
      icon="noise"
      title={result.title}
      value={result.detail || "Checking…"}
      state={result.state}
      index={index}
      canExpand={false}
      expanded={expanded}
      toggle={toggle}
      right={
        typeof result.metric === "number" ? <span class="c-metric tnum">{dbLabel(result.metric)}</span> : undefined
      }
    />
  );
}
