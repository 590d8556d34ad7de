// Two tabs of the page on one browser's storage: one plays, the other says so and starts,
// with what the first stored, once the first is closed. Each tab reads the stored state once
// and writes its whole copy, so two playing at once lost each other's scores.
// Run by tools/web_e2e.sh after the page is built (build-web/page/).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  phone, servePage, launchBrowser, openPage, hopWhenAPlatformIsAbove, runEnded, restingButton, testPort,
} from './page_support.mjs';

const port = await testPort(7);
let server, browser;

before(async () => {
  server = await servePage(port);
  browser = await launchBrowser();
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.stop();
});

const pictures = (page) => page.evaluate(() => (window.Module && Module.hoplarkPictures) || 0);

test('a second tab waits while the first plays, then starts on what the first stored', async () => {
  const context = await browser.newContext(phone);
  const { page: first, faults } = await openPage(context, server.address);

  const second = await context.newPage();
  second.on('pageerror', (e) => faults.push(e.message));
  await second.goto(server.address);
  // Until it either plays or says why it does not.
  await second.waitForFunction(() => window.Module && (Module.hoplarkPictures > 0 ||
    !document.getElementById('fault').hidden), null, { timeout: 30000 });
  await new Promise((r) => setTimeout(r, 1500));
  assert.equal(await pictures(second), 0, 'the second tab played beside the first');
  const notice = await second.evaluate(() => document.getElementById('fault').textContent);
  assert.match(notice, /already open in another tab/);

  // The first tab stores something the second must see: the music switched off.
  await first.bringToFront();
  await hopWhenAPlatformIsAbove(first); // a rider is carried off the side: the run ends
  await runEnded(first);
  const music = await restingButton(first, 'UI_Music');
  await first.touchscreen.tap(music.x, music.y);
  await first.waitForFunction(() => {
    const text = Module.storedText('preferences.json');
    // The file is renamed into place before its save starts: once none is on its way, the
    // browser holds it.
    return text && JSON.parse(text).Mus_Status === 1 && !Module.hoplarkStoring();
  }, null, { timeout: 30000 });
  const firstBest = await first.evaluate(() => JSON.parse(Module.storedText('preferences.json')));

  await first.close();
  await second.waitForFunction(() => Module.hoplarkPictures > 0, null, { timeout: 30000 });
  const stored = await second.evaluate(() => JSON.parse(Module.storedText('preferences.json')));
  assert.equal(stored.Mus_Status, 1, 'the second tab started from what the first stored');
  assert.equal(stored.TpScre || 0, firstBest.TpScre || 0);
  assert.equal(await second.evaluate(() => document.getElementById('fault').hidden), true);
  assert.deepEqual(faults, []);
  await context.close();
});
