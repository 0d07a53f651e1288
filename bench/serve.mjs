// Serves the built page on loopback for chromium in app mode; prints the origin, runs until killed.
import { serve } from "../page/e2e/harness.mjs";

const { server, origin } = await serve(process.argv[2]);
console.log(origin);
for (const sig of ["SIGTERM", "SIGINT", "SIGHUP"]) process.on(sig, () => server.close(() => process.exit(0)));
