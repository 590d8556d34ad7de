// The page's first minute in headless Chromium on a phone-sized touch screen: navigation to
// the first picture, and from the first picture to the moment a tap hops, for a player who
// waits and for one who taps the splash at once. Wall-clock times, medians of five fresh
// loads. Usage: node tools/first_minute_web.mjs URL (the page served, e.g. by play.sh --web)
import { launchBrowser, phone, snapshot } from '../tests/web/page_support.mjs';

const address = process.argv[2] || 'http://127.0.0.1:8080/';
const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];

// Milliseconds from navigation to the first frame in which the run takes a hop.
async function playableAt(page) {
  for (let i = 0; i < 2000; ++i) {
    const s = await snapshot(page);
    if (s.scene === 'game' && s.statics.FrgContr.cnJmp) return page.evaluate(() => performance.now());
    await page.waitForTimeout(40); // a snapshot is large: polled often, it slows the page
  }
  throw new Error('the run never became playable');
}

const browser = await launchBrowser();
const rows = { picture: [], waiting: [], eager: [] };
for (let i = 0; i < 5; ++i) {
  for (const eager of [false, true]) {
    const context = await browser.newContext(phone);
    const page = await context.newPage();
    await page.goto(address);
    await page.waitForFunction(() => window.Module && Module.hoplarkPictures > 0, null,
      { timeout: 30000 });
    const picture = await page.evaluate(
      () => performance.getEntriesByName('hoplark-first-picture')[0].startTime);
    if (eager) await page.touchscreen.tap(195, 600);
    const playable = await playableAt(page);
    if (!eager) rows.picture.push(picture);
    rows[eager ? 'eager' : 'waiting'].push(playable - picture);
    await context.close();
  }
}
await browser.close();
const show = (v) => `${median(v).toFixed(0)} ms (${v.map((t) => t.toFixed(0)).join(', ')})`;
console.log('| Moment (the page, medians of five loads) | Time |\n|---|---|');
console.log(`| navigation → first picture | ${show(rows.picture)} |`);
console.log(`| first picture → first hop possible, waiting for the game | ${show(rows.waiting)} |`);
console.log(`| first picture → first hop possible, tapping the splash at once | ${show(rows.eager)} |`);
