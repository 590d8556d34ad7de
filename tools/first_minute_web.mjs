// The page's first minute in headless Chromium on a phone-sized touch screen: navigation to
// the first picture, and from the first picture to the moment a tap hops, for a player who
// waits and for one who taps the splash at once. Wall-clock times, medians of five fresh
// loads. With --fast-3g every load goes over Chromium's emulated network at DevTools' "Fast
// 3G" figures: 1.6 Mbit/s down, 750 kbit/s up, 150 ms round trip.
// Usage: node tools/first_minute_web.mjs URL [--fast-3g] (the page served, e.g. by play.sh --web)
import { launchBrowser, phone, snapshot } from '../tests/web/page_support.mjs';

const address = process.argv.slice(2).find((a) => !a.startsWith('--')) || 'http://127.0.0.1:8080/';
const fast3g = process.argv.includes('--fast-3g');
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
const rows = { picture: [], waiting: [], eager: [], playable: [] };
for (let i = 0; i < 5; ++i) {
  for (const eager of [false, true]) {
    const context = await browser.newContext(phone);
    const page = await context.newPage();
    if (fast3g) {
      const cdp = await context.newCDPSession(page);
      await cdp.send('Network.enable');
      await cdp.send('Network.emulateNetworkConditions', { offline: false, latency: 150,
        downloadThroughput: 1.6e6 / 8, uploadThroughput: 750e3 / 8 });
    }
    await page.goto(address);
    await page.waitForFunction(() => window.Module && Module.hoplarkPictures > 0, null,
      { timeout: 30000 });
    const picture = await page.evaluate(
      () => performance.getEntriesByName('hoplark-first-picture')[0].startTime);
    if (eager) await page.touchscreen.tap(195, 600);
    const playable = await playableAt(page);
    if (!eager) rows.picture.push(picture);
    if (!eager) rows.playable.push(playable);
    rows[eager ? 'eager' : 'waiting'].push(playable - picture);
    await context.close();
  }
}
await browser.close();
const show = (v) => `${median(v).toFixed(0)} ms (${v.map((t) => t.toFixed(0)).join(', ')})`;
const network = fast3g ? 'emulated Fast 3G' : 'loopback';
console.log(`| Moment (the page, ${network}, medians of five loads) | Time |\n|---|---|`);
console.log(`| navigation → first picture | ${show(rows.picture)} |`);
console.log(`| navigation → first hop possible, waiting for the game | ${show(rows.playable)} |`);
console.log(`| first picture → first hop possible, waiting for the game | ${show(rows.waiting)} |`);
console.log(`| first picture → first hop possible, tapping the splash at once | ${show(rows.eager)} |`);
