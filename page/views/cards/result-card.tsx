// The frame a device check draws its result in: always expandable, value line from the result.
import type { ComponentChildren } from "preact";

import type { CheckResult } from "../../store/types";
import { CheckCard } from "../check-card";
import type { CardProps } from "./card-props";

export function ResultCard(props: CardProps & { result: CheckResult; drawer: ComponentChildren }) {
  const { result, index, expanded, toggle, drawer } = props;
  return (
    <CheckCard
      icon={result.id}
      title={result.title}
      value={result.detail || "Checking…"}
      state={result.state}
      index={index}
      canExpand={true}
      expanded={expanded}
      toggle={toggle}
      drawer={drawer}
    />
  );
}
