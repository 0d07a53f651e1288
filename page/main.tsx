import { render } from "preact";

import { appWindow } from "./host";
import { readinessStore } from "./store/readiness";
import { useReadiness } from "./store/use-readiness";

function App() {
  const loaded = useReadiness((s) => s.settingsLoaded);
  const overall = useReadiness((s) => s.overall);
  return (
    <main class="app-shell" data-view={loaded ? "preflight" : "loading"}>
      <h1>Onvela</h1>
      <p>{overall}</p>
    </main>
  );
}

async function start() {
  const store = readinessStore.getState();
  await store.init();
  // A first-time user is greeted by the window itself; everyone else summons it.
  if (!readinessStore.getState().settings.onboarded) {
    await appWindow.show().catch(() => {});
    await appWindow.setFocus().catch(() => {});
  }
}

render(<App />, document.getElementById("root")!);
void start();
