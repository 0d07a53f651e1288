// Binds a view to a slice of the store; the view re-renders only when that slice changes.
import { useEffect, useState } from "preact/hooks";

import { readinessStore, type ReadinessStore } from "./readiness";

export function useReadiness<T>(select: (state: ReadinessStore) => T): T {
  const [value, setValue] = useState(() => select(readinessStore.getState()));
  useEffect(() => {
    const update = () => setValue(() => select(readinessStore.getState()));
    update();
    return readinessStore.subscribe(update);
    // The selector is expected to be stable in meaning for the life of the view.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return value;
}
