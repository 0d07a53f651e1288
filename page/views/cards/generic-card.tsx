// A card that only shows its check's stored result: no measurement, no drawer.
import type { ComponentType } from "preact";

import type { CheckId } from "../../store/types";
import { useReadiness } from "../../store/use-readiness";
import { CheckCard } from "../check-card";
import type { CardProps } from "./index";

export function genericCard(id: CheckId): ComponentType<CardProps> {
  function GenericCard({ index, expanded, toggle }: CardProps) {
    const result = useReadiness((s) => s.results[id]);
    return (
      <CheckCard
        icon={id}
        title={result.title}
        value={result.detail || "Checking…"}
        state={result.state}
        index={index}
        canExpand={false}
        expanded={expanded}
        toggle={toggle}
      />
    );
  }
  GenericCard.displayName = `GenericCard(${id})`;
  return GenericCard;
}
