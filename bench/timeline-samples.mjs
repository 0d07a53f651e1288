// One start-up timeline of the bench host (timeline.json) as a sample line, in ms after exec:
// node timeline-samples.mjs EXEC_EPOCH_MS MAPPED_MS FILE
//   timeline.onvela navigation firstScript firstRender settingsLoad settingsLoaded show mapped devicesListed
import { readFileSync } from "node:fs";

const [exec, mapped, file] = process.argv.slice(2);
const { marks } = JSON.parse(readFileSync(file, "utf8"));
const rel = (t) => (Number.isFinite(t) ? (t - Number(exec)).toFixed(1) : "nan");
const call = (prefix) => marks.calls.find(([cmd]) => String(cmd).startsWith(prefix)) || [];
const [, loadSent, loadAnswered] = call("store.load:settings.json");
const [, , getAnswered] = call("store.get");
const [, showSent] = call("window.show");
console.log(
  `timeline.onvela ${rel(marks.navigation)} ${rel(marks.firstScript)} ${rel(marks.firstRender)} ` +
    `${(loadAnswered - loadSent).toFixed(1)} ${rel(getAnswered)} ${rel(showSent)} ${Number(mapped).toFixed(1)} ` +
    `${rel(marks.devicesListed)}`,
);
