import { render } from "preact";

import "./styles/global.css";
import { AppShell } from "./views/app-shell";
import { markOs, startPage } from "./app/shell-effects";
import { readinessStore } from "./store/readiness";

// The Windows frame must be in place before the shell is first drawn.
markOs(navigator.userAgent);
void startPage(readinessStore, () => render(<AppShell />, document.getElementById("root")!));
