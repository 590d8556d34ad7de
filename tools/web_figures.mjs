// Measures the web page in headless Chromium: what it transfers (gzipped, part by part),
// the time from navigation to the first picture, and pictures, engine frames and CPU per
// second while it plays. Prints Markdown rows. Usage: node tools/web_figures.mjs URL [SHOT.png]
import { createRequire } from 'node:module';
import fs from 'node:fs';
const require = createRequire(import.meta.url);
const { chromium } = require('playwright-core');

const address = process.argv[2] || 'http://127.0.0.1:8432/';
const phone = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true };
const ticksPerSecond = 100; // USER_HZ of /proc/PID/stat

function cpuTicks(rootPid) {
  // The browser and every process under it (renderer, GPU, utilities).
  const children = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      children.set(Number(entry), { parent: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12]) });
    } catch { /* gone */ }
  }
  let total = 0;
  const walk = (pid) => {
    total += children.get(pid)?.ticks || 0;
    for (const [child, info] of children) if (info.parent === pid) walk(child);
  };
  walk(rootPid);
  return total;
}

const median = (values) => { const v = [...values].sort((a, b) => a - b); return v[Math.floor(v.length / 2)]; };

// A browser server, so that its process (and with it the CPU it uses) is known.
const server = await chromium.launchServer({
  executablePath: process.env.HOPLARK_CHROMIUM || '/usr/bin/chromium',
  args: ['--no-sandbox', '--use-gl=angle', '--use-angle=swiftshader', '--enable-unsafe-swiftshader'],
});
const browser = await chromium.connect(server.wsEndpoint());

// Transfer: every response of one fresh load, as the server sent it.
{
  const context = await browser.newContext(phone);
  const page = await context.newPage();
  const parts = [];
  page.on('response', async (r) => {
    const length = Number(r.headers()['content-length'] || 0);
    parts.push({ name: new URL(r.url()).pathname.slice(1) || 'index.html', length,
      encoding: r.headers()['content-encoding'] || 'none' });
  });
  await page.goto(address);
  await page.waitForFunction(() => window.Module && Module.hoplarkPictures > 0);
  await page.waitForTimeout(500);
  let total = 0;
  console.log('| file | bytes on the wire | encoding |\n|---|---:|---|');
  for (const p of parts.sort((a, b) => b.length - a.length)) {
    console.log(`| ${p.name} | ${p.length} | ${p.encoding} |`);
    total += p.length;
  }
  console.log(`| **everything the page loads** | **${total}** (${(total / 1e6).toFixed(3)} MB) | |\n`);
  await context.close();
}

// Navigation to the first picture: five fresh loads.
{
  const times = [];
  for (let i = 0; i < 5; ++i) {
    const context = await browser.newContext(phone);
    const page = await context.newPage();
    await page.goto(address);
    await page.waitForFunction(() => window.Module && Module.hoplarkPictures > 0);
    times.push(await page.evaluate(() => performance.getEntriesByName('hoplark-first-picture')[0].startTime));
    await context.close();
  }
  console.log(`navigation to first picture: median ${median(times).toFixed(0)} ms ` +
    `(of ${times.map((t) => t.toFixed(0)).join(', ')} ms)\n`);
}

// Playing: ten seconds of the game scene (the lark rides, then the title panel is up).
{
  const context = await browser.newContext(phone);
  const page = await context.newPage();
  await page.goto(address);
  await page.waitForFunction(() => window.Module && Module.hoplarkPictures > 0);
  await page.waitForFunction(() => JSON.parse(Module.UTF8ToString(Module._hoplark_snapshot())).scene === 'game');
  const seconds = 10;
  const pid = server.process().pid;
  const before = { ticks: cpuTicks(pid), counters: await page.evaluate(() => [Module.hoplarkPictures, Module.hoplarkFrames, performance.now()]) };
  await page.waitForTimeout(seconds * 1000);
  const after = { ticks: cpuTicks(pid), counters: await page.evaluate(() => [Module.hoplarkPictures, Module.hoplarkFrames, performance.now()]) };
  const wall = (after.counters[2] - before.counters[2]) / 1000;
  const pictures = (after.counters[0] - before.counters[0]) / wall;
  const frames = (after.counters[1] - before.counters[1]) / wall;
  const cpu = (after.ticks - before.ticks) / ticksPerSecond / wall;
  console.log(`headless Chromium, ${wall.toFixed(1)} s of the game scene: ${pictures.toFixed(1)} pictures/s, ` +
    `${frames.toFixed(0)} engine frames/s, CPU ${(cpu * 100).toFixed(0)}% of one core (all Chromium processes, software GL)`);
  await context.close();
}
// A picture of the page on the phone-sized screen, a few seconds into the game.
if (process.argv[3]) {
  const context = await browser.newContext(phone);
  const page = await context.newPage();
  await page.goto(address);
  await page.waitForFunction(() => window.Module && Module.hoplarkPictures > 0);
  await page.waitForFunction(() => JSON.parse(Module.UTF8ToString(Module._hoplark_snapshot())).scene === 'game');
  await page.waitForTimeout(3000);
  await page.screenshot({ path: process.argv[3] });
  console.log(`screenshot: ${process.argv[3]}`);
  await context.close();
}
await browser.close();
await server.close();
