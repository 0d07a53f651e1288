// Times awaited bridge round trips from inside the web view. The host under test defines
// window.benchCall(cmd, args) → Promise and window.benchReport(report) → Promise beforehand.
// Calls go in batches so the figure does not hang on the clock's resolution.
(() => {
  const BATCHES = 20;
  const PER_BATCH = 50; // 20 x 50 = 1000 calls per command
  const WARM_UP = 100;

  // The commands take turns batch by batch, so each sees the page in the same state (the start-up's
  // late work, the engine warming up) and the order they are listed in does not weigh on them.
  async function timeCommands(commands) {
    const results = {};
    for (const [cmd, args] of commands) {
      results[cmd] = { calls: [], batches: [] };
      for (let i = 0; i < WARM_UP; i++) await window.benchCall(cmd, args);
    }
    for (let b = 0; b < BATCHES; b++) {
      for (const [cmd, args] of commands) {
        const { calls, batches } = results[cmd];
        const batchStart = performance.now();
        for (let i = 0; i < PER_BATCH; i++) {
          const t = performance.now();
          await window.benchCall(cmd, args);
          calls.push(performance.now() - t);
        }
        batches.push((performance.now() - batchStart) / PER_BATCH);
      }
    }
    return results;
  }

  // The smallest step the page's clock shows, so the reader knows what per-call values mean.
  function clockStep() {
    let step = Infinity;
    for (let i = 0; i < 2000; i++) {
      const a = performance.now();
      let b = performance.now();
      while (b === a) b = performance.now();
      step = Math.min(step, b - a);
    }
    return step;
  }

  async function run() {
    await (window.benchReady || Promise.resolve());
    const commands = window.benchCommands || [["ping", {}]];
    const report = { clockStepMs: clockStep(), commands: await timeCommands(commands) };
    await window.benchReport(report);
  }

  // Let the page settle first: the start-up's own calls and layout are not part of the figure.
  const start = () => setTimeout(() => run().catch((e) => window.benchReport({ error: String(e) })), 1500);
  if (document.readyState === "complete") start();
  else window.addEventListener("load", start);
})();
