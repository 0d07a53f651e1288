import { render } from "preact";

import "./styles/global.css";
import { AppShell } from "./views/app-shell";
import { markOs } from "./app/theme";
import { textFacesReady } from "./app/text-faces";

// The Windows frame must be in place before the shell is first drawn.
markOs(navigator.userAgent);
// The first drawing comes once the text faces are in (see text-faces.ts).
void textFacesReady(document.fonts).then(() => render(<AppShell />, document.getElementById("root")!));
