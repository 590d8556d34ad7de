// What the page's browser tests share: serving the built page, Debian's Chromium in a phone
// context, the game's state as the page's snapshot shows it, and a hop tapped by touch.
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const require = createRequire(import.meta.url);
const { chromium } = require('playwright-core');

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const phone = {
  viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true,
};

// A port for one test file's page: HOPLARK_TEST_PORT plus the file's offset when set, or
// else a free one chosen now. A fixed default collided with another checkout's tests running
// at the same time, and the page they then tested was the other checkout's.
export async function testPort(offset = 0) {
  if (process.env.HOPLARK_TEST_PORT) return Number(process.env.HOPLARK_TEST_PORT) + offset;
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.on('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

// build-web/page (or another folder) served at http://127.0.0.1:PORT/; stop() ends the server.
// Resolves only once this server has said it listens, so a server already on the port (and
// its page) is never taken for ours.
// The server's log of requests is kept: `sent()` lists the files it sent whole (status 200).
export function servePage(port, folder = path.join(root, 'build-web/page')) {
  const server = spawn('python3', [path.join(root, 'tools/serve_web.py'),
    folder, '--port', String(port)],
  { stdio: ['ignore', 'pipe', 'pipe'] });
  return new Promise((resolve, reject) => {
    let said = '';
    let errors = '';
    const whole = [];
    let line = '';
    server.stderr.on('data', (d) => {
      errors = (errors + d).slice(-65536);
      const lines = (line + d).split('\n');
      line = lines.pop();
      for (const l of lines) {
        const m = /"GET \/([^ ?]*)[^"]*" 200 /.exec(l);
        if (m) whole.push(m[1] || 'index.html');
      }
    });
    const sent = () => [...whole];
    server.stdout.on('data', (d) => {
      said += d;
      const served = /served at http:\/\/[^:]+:(\d+)\//.exec(said);
      if (!served) return;
      const address = `http://127.0.0.1:${served[1]}/`;
      resolve({ address, port: Number(served[1]), sent, stop: () => server.kill() });
    });
    server.on('exit', (code) => reject(new Error(`serve_web.py ${folder} on port ${port} ` +
      `ended (${code}) before it listened: ${errors.trim()}`)));
  });
}

const chromiumOptions = {
  executablePath: process.env.HOPLARK_CHROMIUM || '/usr/bin/chromium',
  args: ['--no-sandbox', '--use-gl=angle', '--use-angle=swiftshader', '--enable-unsafe-swiftshader'],
};

export function launchBrowser() {
  return chromium.launch(chromiumOptions);
}

// A browser with a profile on disk, as a phone's is (an installed app needs one).
export function launchProfile(folder, options) {
  return chromium.launchPersistentContext(folder, { ...chromiumOptions, ...options });
}

export async function openPage(context, address) {
  const page = await context.newPage();
  const faults = [];
  page.on('pageerror', (e) => faults.push(e.message));
  await page.goto(address);
  await page.waitForFunction(() => window.Module && Module.hoplarkPictures > 0, null,
    { timeout: 30000 });
  return { page, faults };
}

export const snapshot = (page) =>
  page.evaluate(() => JSON.parse(Module.UTF8ToString(Module._hoplark_snapshot())));

export const buttons = (page) =>
  page.evaluate(() => JSON.parse(Module.UTF8ToString(Module._hoplark_buttons())));

export function named(snap, name) { return snap.objects.find((o) => o.name === name); }

// Waits until the run has started and the next row has a platform where a hop would land,
// then taps once on the canvas (a touch, as a finger would).
export async function hopWhenAPlatformIsAbove(page) {
  for (let tries = 0; tries < 400; ++tries) {
    const s = await snapshot(page);
    const player = s.objects.find((o) => o.tag === 'Player');
    if (s.scene === 'game' && player && s.statics.FrgContr.cnJmp &&
        player.components.body.gravityScale === 0 && !s.statics.AppManager.hsDied) {
      const [px, py] = player.position;
      const hopSeconds = 0.45;
      const landing = s.objects.some((o) => o.tag === 'RvrObj_1pt' &&
        o.position[1] > py + 0.4 && o.position[1] < py + 1.6 &&
        Math.abs(o.position[0] + o.components.body.velocity[0] * hopSeconds - px) < 0.15);
      if (landing) {
        await page.touchscreen.tap(195, 600);
        return { before: s, player };
      }
    }
    await page.waitForTimeout(15);
  }
  throw new Error('no moment to hop came');
}

// Riding the platform, the lark is carried off the side: the run ends by itself.
export function runEnded(page) {
  return page.waitForFunction(() => !JSON.parse(Module.UTF8ToString(Module._hoplark_snapshot()))
    .objects.some((o) => o.tag === 'Player'), null, { timeout: 30000 });
}

// A title panel button once the panel has come to rest on the screen: unmoved over a tenth
// of a second of the game's own time. Judged by the wall clock, a page starved of the CPU
// drew no picture between two looks and a sliding button seemed still.
export async function restingButton(page, name, timeout = 60000) {
  const look = () => page.evaluate((n) => ({
    time: JSON.parse(Module.UTF8ToString(Module._hoplark_snapshot())).time,
    button: JSON.parse(Module.UTF8ToString(Module._hoplark_buttons())).find((b) => b.name === n),
  }), name);
  const until = Date.now() + timeout;
  let before = await look();
  for (;;) {
    await page.waitForTimeout(50);
    const now = await look();
    if (now.time - before.time < 0.1) continue;
    const [a, b] = [before.button, now.button];
    if (a && b && Math.abs(a.x - b.x) < 0.5 && Math.abs(a.y - b.y) < 0.5 &&
        b.x > 0 && b.x < 390 && b.y > 0 && b.y < 844) return b;
    if (Date.now() > until) {
      throw new Error(`${name} did not come to rest on the screen: ${JSON.stringify([before, now])}`);
    }
    before = now;
  }
}
