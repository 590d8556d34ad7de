// Pictures of the web page in headless Chromium at the start of a run, on two phones in
// portrait (touch, pixel ratio 2) and a landscape monitor: web-WIDTHxHEIGHT.png in OUT_DIR.
// Usage: node tools/web_screenshots.mjs URL OUT_DIR
import { createRequire } from 'node:module';
import path from 'node:path';
const require = createRequire(import.meta.url);
const { chromium } = require('playwright-core');

const [address, out] = process.argv.slice(2);
if (!address || !out) {
  console.error('usage: node tools/web_screenshots.mjs URL OUT_DIR');
  process.exit(2);
}
const phone = { deviceScaleFactor: 2, isMobile: true, hasTouch: true };
const screens = [
  { width: 390, height: 844, ...phone },
  { width: 360, height: 780, ...phone },
  { width: 1920, height: 1080 },
];
const browser = await chromium.launch({
  executablePath: process.env.HOPLARK_CHROMIUM || '/usr/bin/chromium',
  args: ['--no-sandbox', '--use-gl=angle', '--use-angle=swiftshader', '--enable-unsafe-swiftshader'],
});
try {
  for (const { width, height, ...rest } of screens) {
    const context = await browser.newContext({ viewport: { width, height }, ...rest });
    const page = await context.newPage();
    await page.goto(address);
    // The run has started and the title panel with its backdrop has slid away.
    await page.waitForFunction(() => {
      if (!window.Module || !(Module.hoplarkPictures > 0)) return false;
      const s = JSON.parse(Module.UTF8ToString(Module._hoplark_snapshot()));
      const at = (name) => s.objects.find((o) => o.name === name)?.position[1];
      return s.scene === 'game' && at('UI_ScrnFad') >= 14.99 && at('UI_tit') >= 7.69;
    }, null, { timeout: 60000, polling: 100 });
    await page.waitForTimeout(300);
    const file = path.join(out, `web-${width}x${height}.png`);
    await page.screenshot({ path: file });
    console.log(file);
    await context.close();
  }
} finally {
  await browser.close();
}
