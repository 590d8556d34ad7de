// The page's memory over a long play by the built-in player: the JS heap after a collection
// and the wasm memory, sampled every few seconds, one JSON line each, then a summary line.
// Usage: node tools/web_memory.mjs [seconds] [sample seconds]  (the page built and served
// from build-web/page; NODE_PATH from tools/web_npm.sh)
import { phone, servePage, launchBrowser, openPage, buttons } from '../tests/web/page_support.mjs';

const seconds = Number(process.argv[2] || 300);
const every = Number(process.argv[3] || 10);
const skill = process.argv[4] || "0.9";

// Samples for `seconds`, then on while `more(samples)` holds, up to `mostSeconds`.
export async function measureMemory(address, seconds, every, skill = "0.9", onSample = () => {},
  more = () => false, mostSeconds = seconds) {
  const browser = await launchBrowser();
  try {
    const context = await browser.newContext(phone);
    const { page, faults } = await openPage(context, `${address}?autoplay=1&skill=${skill}`);
    const cdp = await context.newCDPSession(page);
    await cdp.send('Performance.enable');
    await cdp.send('HeapProfiler.enable');
    const samples = [];
    const started = Date.now();
    let runs = 0;
    for (let next = 0; ;) {
      const elapsed = (Date.now() - started) / 1000;
      // A run over: the play button, as a person would tap it.
      const play = (await buttons(page)).find((b) => b.name === 'UI_Ply');
      const playing = await page.evaluate(() => Module.hoplarkPlaying);
      if (!playing && play && play.x > 0 && play.x < 390 && play.y > 0 && play.y < 844) {
        await page.waitForTimeout(1500); // the panel comes to rest
        const now = (await buttons(page)).find((b) => b.name === 'UI_Ply');
        if (now) { await page.touchscreen.tap(now.x, now.y); ++runs; }
      }
      if (elapsed >= next) {
        await cdp.send('HeapProfiler.collectGarbage');
        const { metrics } = await cdp.send('Performance.getMetrics');
        const metric = (name) => metrics.find((m) => m.name === name).value;
        const sample = {
          seconds: Math.round(elapsed),
          jsHeap: metric('JSHeapUsedSize'),
          wasm: await page.evaluate(() => Module.HEAP8.length),
          inUse: await page.evaluate(() => Module._hoplark_heap_in_use()),
          frames: await page.evaluate(() => Module.hoplarkFrames),
          nodes: metric('Nodes'),
          runs,
        };
        samples.push(sample);
        onSample(sample);
        next += every;
        if (elapsed >= seconds && !(more(samples) && elapsed < mostSeconds)) break;
      }
      await page.waitForTimeout(250);
    }
    await context.close();
    return { samples, faults };
  } finally {
    await browser.close();
  }
}

if (process.argv[1] && import.meta.url.endsWith(process.argv[1].split('/').pop())) {
  const server = await servePage(8590 + Math.floor(Math.random() * 100));
  try {
    const { samples, faults } = await measureMemory(server.address, seconds, every, skill,
      (s) => console.log(JSON.stringify(s)));
    const first = samples[Math.min(1, samples.length - 1)], last = samples[samples.length - 1];
    const mb = (b) => (b / 1048576).toFixed(2);
    console.log(`summary: ${last.seconds} s, ${last.runs} runs, ${last.frames} frames; JS heap ` +
      `${mb(first.jsHeap)} -> ${mb(last.jsHeap)} MiB, wasm ${mb(first.wasm)} -> ` +
      `${mb(last.wasm)} MiB; faults ${JSON.stringify(faults)}`);
  } finally {
    server.stop();
  }
}
