// The web page in a real browser: Debian's Chromium in a phone-sized touch context.
// Run by tools/web_e2e.sh after the page is built (build-web/page/).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  phone, servePage, launchBrowser, openPage as open, snapshot, named, hopWhenAPlatformIsAbove,
  runEnded, restingButton, testPort,
} from './page_support.mjs';

const port = await testPort(0);
let server, browser, address;

before(async () => {
  server = await servePage(port);
  address = server.address;
  browser = await launchBrowser();
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.stop();
});

const openPage = (context) => open(context, address);

test('the page loads, plays, keeps its state over a reload and stops while hidden', async (t) => {
  const context = await browser.newContext(phone);
  const { page, faults } = await openPage(context);

  await t.test('it fills the phone screen at the device pixel ratio', async () => {
    const canvas = await page.evaluate(() => {
      const c = document.getElementById('canvas');
      return { width: c.width, height: c.height, css: c.getBoundingClientRect().width,
        loadingShown: getComputedStyle(document.getElementById('loading')).display !== 'none' };
    });
    assert.equal(canvas.css, 390);
    assert.equal(canvas.width, 780);
    assert.equal(canvas.height, 1688);
    assert.equal(canvas.loadingShown, false);
  });

  let score = 0;
  await t.test('a tap hops once and the score text changes', async () => {
    const { before } = await hopWhenAPlatformIsAbove(page);
    assert.equal(named(before, 'Txt_curScre').components.text.text, '0m');
    await page.waitForFunction(() => {
      const s = JSON.parse(Module.UTF8ToString(Module._hoplark_snapshot()));
      const text = s.objects.find((o) => o.name === 'Txt_curScre').components.text.text;
      return text !== '0m';
    }, null, { timeout: 30000 });
    const after = await snapshot(page);
    const hopper = after.objects.find((o) => o.tag === 'Player').components.behaviours
      .find((b) => b.type === 'FrgContr');
    assert.equal(hopper.fields.jmpCntr, 1, 'one tap is one hop');
    score = after.statics.AppManager.curScre;
    assert.ok(score === 1 || score === 3, `score ${score}`);
    assert.equal(named(after, 'Txt_curScre').components.text.text, `${score}m`);
  });

  await t.test('the music switch on the title panel, after the run ends', async () => {
    await runEnded(page);
    const music = await restingButton(page, 'UI_Music');
    assert.ok(music.x > 0 && music.x < 390, `music button at ${music.x}, ${music.y}`);
    await page.touchscreen.tap(music.x, music.y);
    await page.waitForFunction(() => {
      const text = Module.storedText('preferences.json');
      return text && JSON.parse(text).Mus_Status === 1 && Module.hoplarkSaves > 0;
    }, null, { timeout: 30000 });
  });

  await t.test('the rate button opens the store page in a new tab, cut off from the game', async () => {
    const rate = await page.evaluate(() => JSON.parse(Module.UTF8ToString(Module._hoplark_buttons()))
      .find((b) => b.name === 'UI_Rate'));
    const opened = context.waitForEvent('page', { timeout: 30000 });
    const asked = context.waitForEvent('request',
      { predicate: (r) => /\/store\/apps\/details\?id=/.test(r.url()), timeout: 30000 });
    await page.touchscreen.tap(rate.x, rate.y);
    const [tab, request] = await Promise.all([opened, asked]);
    assert.equal(request.frame().page(), tab, 'the address opens in the new tab');
    assert.notEqual(tab, page);
    // noopener: the new tab has no handle on the game's page.
    assert.equal(await tab.evaluate(() => window.opener), null);
    await tab.close();
  });

  await t.test('the leaderboard screen shows the run, and a tap closes it', async () => {
    const rank = await page.evaluate(() => JSON.parse(Module.UTF8ToString(Module._hoplark_buttons()))
      .find((b) => b.name === 'UI_Rank'));
    await page.touchscreen.tap(rank.x, rank.y);
    const best = `${score}m`;
    await page.waitForFunction((text) => JSON.parse(Module.UTF8ToString(Module._hoplark_snapshot()))
      .objects.some((o) => o.name === 'LB_Score1' && o.components.text.text === text), best,
    { timeout: 30000 });
    await page.waitForTimeout(300);
    await page.touchscreen.tap(195, 420);
    await page.waitForFunction(() => !JSON.parse(Module.UTF8ToString(Module._hoplark_snapshot()))
      .objects.some((o) => o.name === 'LB_Score1'), null, { timeout: 30000 });
  });

  await t.test('a reload keeps the best score and the music setting', async () => {
    const savesBefore = await page.evaluate(() => Module.hoplarkSaves);
    // The last save has reached the browser's storage (a fixed wait was too short on a
    // loaded machine).
    await page.waitForFunction(() => !Module.hoplarkStoring(), null, { timeout: 30000 });
    assert.ok(savesBefore > 0);
    await page.reload();
    await page.waitForFunction(() => window.Module && Module.hoplarkPictures > 0, null,
      { timeout: 30000 });
    const stored = JSON.parse(await page.evaluate(() => Module.storedText('preferences.json')));
    assert.equal(stored.TpScre, score);
    assert.equal(stored.Mus_Status, 1);
    const board = await page.evaluate(() => Module.storedText('leaderboard.json'));
    assert.match(board, new RegExp(`"score": ${score}\\b`));
    await page.waitForFunction(() => {
      const s = JSON.parse(Module.UTF8ToString(Module._hoplark_snapshot()));
      return s.scene === 'game';
    }, null, { timeout: 20000 });
    const s = await snapshot(page);
    assert.equal(named(s, 'Txt_bstScre').components.text.text, `${score}m`);
  });

  await t.test('a hidden page runs no frames, and goes on when shown again', async () => {
    await page.waitForFunction(() => {
      const s = JSON.parse(Module.UTF8ToString(Module._hoplark_snapshot()));
      return s.scene === 'game' && s.statics.AppManager !== undefined;
    }, null, { timeout: 20000 });
    await page.waitForTimeout(200);
    const setHidden = (hidden) => page.evaluate((h) => {
      Object.defineProperty(document, 'hidden', { configurable: true, get: () => h });
      Object.defineProperty(document, 'visibilityState', { configurable: true,
        get: () => (h ? 'hidden' : 'visible') });
      document.dispatchEvent(new Event('visibilitychange'));
    }, hidden);
    await setHidden(true);
    const frames = await page.evaluate(() => Module.hoplarkFrames);
    await page.waitForTimeout(1000);
    assert.equal(await page.evaluate(() => Module.hoplarkFrames), frames);
    await setHidden(false);
    await page.waitForTimeout(500);
    const resumed = await page.evaluate(() => Module.hoplarkFrames) - frames;
    // Half a second at 300 frames a second, and no catching up on the second away.
    assert.ok(resumed > 0 && resumed < 300, `${resumed} frames in 0.5 s after showing`);
  });

  assert.deepEqual(faults, []);
  await context.close();
});

test('a browser without WebAssembly or WebGL is told so', async (t) => {
  const cases = [
    { missing: 'WebAssembly', take: () => { delete window.WebAssembly; } },
    { missing: 'WebGL', take: () => {
      const getContext = HTMLCanvasElement.prototype.getContext;
      HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
        return /webgl/.test(kind) ? null : getContext.call(this, kind, ...rest);
      };
    } },
  ];
  for (const c of cases) {
    await t.test(c.missing, async () => {
      const context = await browser.newContext(phone);
      await context.addInitScript(c.take);
      const page = await context.newPage();
      await page.goto(address);
      const fault = page.locator('#fault');
      await fault.waitFor({ state: 'visible', timeout: 30000 });
      assert.match(await fault.textContent(), new RegExp(`has no ${c.missing}`));
      assert.equal(await page.evaluate(() => window.Module), undefined, 'the game is not loaded');
      await context.close();
    });
  }
});

const audio = (page) => page.evaluate(() => JSON.parse(Module.UTF8ToString(Module._hoplark_audio())));
const musicHere = (page) => page.waitForFunction(() => {
  const a = JSON.parse(Module.UTF8ToString(Module._hoplark_audio()));
  return a.music === 'here' && a.sounding.includes('GO_GameMusic');
}, null, { timeout: 20000 });
const inGame = (page) => page.waitForFunction(() =>
  JSON.parse(Module.UTF8ToString(Module._hoplark_snapshot())).scene === 'game', null, { timeout: 20000 });

test('the first picture waits only for the splash\'s files, and the game follows the rest', async () => {
  const context = await browser.newContext(phone);
  let release;
  const held = new Promise((done) => { release = done; });
  await context.route('**/hoplark-later.data', async (route) => { await held; await route.continue(); });
  const { page, faults } = await openPage(context);
  await page.waitForTimeout(1000); // more than the splash's own time
  assert.equal((await snapshot(page)).scene, 'splash');
  assert.equal((await audio(page)).music, 'awaited', 'the music does not share the line with it');
  release();
  await inGame(page);
  assert.deepEqual(faults, []);
  await context.close();
});

test('the music comes after the first picture, and without it the game plays on silently', async (t) => {
  await t.test('held back, the game starts silent, and the music sounds once it arrives', async () => {
    const context = await browser.newContext(phone);
    let release;
    const held = new Promise((done) => { release = done; });
    await context.route('**/music.ogg', async (route) => { await held; await route.continue(); });
    const { page, faults } = await openPage(context);
    await inGame(page);
    const silent = await audio(page);
    assert.equal(silent.music, 'coming');
    assert.ok(!silent.sounding.includes('GO_GameMusic'), JSON.stringify(silent));
    release();
    await musicHere(page);
    const times = await page.evaluate(() => ({
      picture: performance.getEntriesByName('hoplark-first-picture')[0].startTime,
      music: performance.getEntriesByType('resource')
        .find((e) => e.name.endsWith('/music.ogg')).startTime,
    }));
    assert.ok(times.music >= times.picture, JSON.stringify(times));
    assert.deepEqual(faults, []);
    await context.close();
  });

  await t.test('refused, a run is played all the same, and the next run asks again', async () => {
    const context = await browser.newContext(phone);
    await context.route('**/music.ogg', (route) => route.abort());
    const warnings = [];
    context.on('console', (m) => warnings.push(m.text()));
    const { page, faults } = await openPage(context);
    await hopWhenAPlatformIsAbove(page);
    await runEnded(page);
    assert.ok(warnings.some((w) => /music.ogg: not loaded; playing without music/.test(w)),
      warnings.join('\n'));
    assert.equal((await audio(page)).music, 'away');
    await context.unroute('**/music.ogg');
    const play = await restingButton(page, 'UI_Ply');
    await page.touchscreen.tap(play.x, play.y);
    await musicHere(page);
    assert.deepEqual(faults, []);
    await context.close();
  });
});
