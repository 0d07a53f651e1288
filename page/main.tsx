import { render } from "preact";

import "./styles/global.css";
import { AppShell } from "./views/app-shell";
import { markOs } from "./app/shell-effects";

// The Windows frame must be in place before the shell is first drawn.
markOs(navigator.userAgent);
render(<AppShell />, document.getElementById("root")!);
