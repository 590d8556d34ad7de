// The page as an installed app: what Chromium's install check says, play with the network
// cut, what a second visit costs, and a new build taking over only at the next start.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import {
  root, phone, servePage, launchBrowser, launchProfile, openPage, snapshot, hopWhenAPlatformIsAbove, runEnded,
  restingButton, testPort,
} from './page_support.mjs';

const port = await testPort(10);
let server, browser, folder, address;

// A copy of the built page, so that a test can make a "new build" of it.
before(async () => {
  folder = fs.mkdtempSync(path.join(os.tmpdir(), 'hoplark-page-'));
  fs.cpSync(path.join(root, 'build-web/page'), folder, { recursive: true });
  server = await servePage(port, folder);
  address = server.address;
  browser = await launchBrowser();
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.stop();
  if (folder) fs.rmSync(folder, { recursive: true, force: true });
});

const workerReady = (page) => page.evaluate(async () => {
  const registration = await navigator.serviceWorker.ready;
  return registration.active.scriptURL;
});
const cacheNames = (page) => page.evaluate(() => caches.keys());

function get(url, headers) {
  return new Promise((resolve, reject) => {
    http.get(url, { headers }, (r) => { r.resume(); r.on('end', () => resolve(r)); })
      .on('error', reject);
  });
}

function getBody(url, headers) {
  return new Promise((resolve, reject) => {
    http.get(url, { headers }, (r) => {
      const chunks = [];
      r.on('data', (c) => chunks.push(c));
      r.on('end', () => resolve({ response: r, body: Buffer.concat(chunks) }));
    }).on('error', reject);
  });
}

test('the build\'s zopfli copies go out as they are, only while they hold the file', async () => {
  const file = (name) => fs.readFileSync(path.join(folder, name));
  for (const name of ['hoplark.wasm', 'hoplark.js', 'hoplark.data', 'index.html', 'sw.js']) {
    const zipped = await getBody(address + name, { 'Accept-Encoding': 'gzip, br' });
    assert.equal(zipped.response.headers['content-encoding'], 'gzip', name);
    assert.ok(zipped.body.equals(file(`${name}.gz`)), `${name} sent as its .gz`);
    assert.ok(zlib.gunzipSync(zipped.body).equals(file(name)), name);
    assert.equal(zipped.response.headers.vary, 'Accept-Encoding');
    const plain = await getBody(address + name, {});
    assert.equal(plain.response.headers['content-encoding'], undefined, name);
    assert.ok(plain.body.equals(file(name)), `${name} sent plain`);
    assert.notEqual(plain.response.headers.etag, zipped.response.headers.etag);
    assert.equal((await get(`${address}${name}.gz`, {})).statusCode, 404, `${name}.gz by name`);
  }
  assert.ok(!/\.gz'/.test(file('sw.js').toString()), 'the worker lists no .gz');

  // A file changed after its copy was made: the stale copy is not sent, the file is.
  const changed = path.join(folder, 'sizes.json');
  const before = file('sizes.json');
  try {
    fs.writeFileSync(changed, `${before.toString().trim()} \n`);
    const zipped = await getBody(`${address}sizes.json`, { 'Accept-Encoding': 'gzip' });
    assert.ok(zlib.gunzipSync(zipped.body).equals(file('sizes.json')));
  } finally {
    fs.writeFileSync(changed, before);
  }
});

test('the page can be installed, with icons of its own', async () => {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'hoplark-profile-'));
  const context = await launchProfile(profile, phone);
  try {
    const { page, faults } = await openPage(context, address);
    await workerReady(page);
    const cdp = await context.newCDPSession(page);
    const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
    assert.deepEqual(installabilityErrors, []);
    const manifest = await (await page.request.get(`${address}manifest.webmanifest`)).json();
    assert.equal(manifest.orientation, 'portrait');
    assert.ok(manifest.icons.some((i) => i.purpose === 'maskable' && i.sizes === '512x512'));
    for (const icon of manifest.icons) {
      assert.equal((await page.request.get(address + icon.src)).status(), 200, icon.src);
    }
    assert.equal(await page.locator('link[href^="data:"]').count(), 0, 'no empty icon');
    assert.deepEqual(faults, []);
  } finally {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
});

// The icons the page names (its head and its manifest): the browser's to fetch, not the game's.
const iconNames = (page) => page.evaluate(async () => {
  const manifest = await (await fetch('manifest.webmanifest')).json();
  return [...document.querySelectorAll('link[rel~="icon"], link[rel="apple-touch-icon"]')]
    .map((l) => l.getAttribute('href')).concat(manifest.icons.map((i) => i.src));
});
const fileName = (url) => new URL(url).pathname.split('/').pop() || 'index.html';

test('after one visit the page plays offline, and a visit online costs only revalidation', async (t) => {
  const context = await browser.newContext(phone);
  const asked = new Set();
  const sentBefore = server.sent().length;
  context.on('request', (r) => {
    if (!r.serviceWorker() && r.url().startsWith(address)) asked.add(fileName(r.url()));
  });
  const { page, faults } = await openPage(context, address);
  await workerReady(page);
  const icons = await iconNames(page);

  await t.test('the worker holds every file the page asked for, and no icon', async () => {
    // The music is the last file the page asks for, after the first picture.
    await page.waitForFunction(() =>
      JSON.parse(Module.UTF8ToString(Module._hoplark_audio())).music === 'here', null,
    { timeout: 20000 });
    const held = await page.evaluate(async () => {
      const cache = await caches.open((await caches.keys())[0]);
      return (await cache.keys()).map((r) => r.url);
    });
    // The worker's own script is the browser's to keep.
    const needed = [...asked].filter((n) => n !== 'sw.js' && !icons.includes(n));
    assert.deepEqual(held.map(fileName).sort(), needed.sort());
  });

  await t.test("the worker's copies of what the page fetched cost only revalidation", async () => {
    // Each file went down the line whole once: the worker's copy was a 304.
    const twice = server.sent().slice(sentBefore).filter((n, i, all) => all.indexOf(n) !== i);
    assert.deepEqual(twice, []);
  });

  await t.test('the server answers an unchanged file with 304', async () => {
    const first = await get(`${address}hoplark.wasm`, { 'Accept-Encoding': 'gzip' });
    assert.ok(first.headers.etag);
    const again = await get(`${address}hoplark.wasm`,
      { 'Accept-Encoding': 'gzip', 'If-None-Match': first.headers.etag });
    assert.equal(again.statusCode, 304);
  });

  await t.test('a second visit takes every file but the icons from the cache', async () => {
    const fromNetwork = [];
    page.on('response', (r) => {
      if (!r.fromServiceWorker() && !icons.includes(fileName(r.url()))) fromNetwork.push(r.url());
    });
    await page.reload();
    await page.waitForFunction(() => window.Module && Module.hoplarkPictures > 0, null,
      { timeout: 30000 });
    assert.deepEqual(fromNetwork, []);
  });

  await t.test('with the network cut, a reload plays a run with its music and stores it', async () => {
    await context.setOffline(true);
    await page.reload();
    await page.waitForFunction(() => window.Module && Module.hoplarkPictures > 0, null,
      { timeout: 30000 });
    // The music comes after the first picture, from the worker's copy as every file does.
    await page.waitForFunction(() =>
      JSON.parse(Module.UTF8ToString(Module._hoplark_audio())).music === 'here', null,
    { timeout: 20000 });
    await hopWhenAPlatformIsAbove(page);
    await runEnded(page);
    const score = (await snapshot(page)).statics.AppManager.curScre;
    await page.waitForFunction((s) => {
      const text = Module.storedText('leaderboard.json');
      return text && new RegExp(`"score": ${s}\\b`).test(text);
    }, score, { timeout: 30000 });
    await context.setOffline(false);
  });

  assert.deepEqual(faults, []);
  await context.close();
});

test('a new build is fetched whole and takes over at the next start', async () => {
  const context = await browser.newContext(phone);
  const css = () => fs.readFileSync(path.join(folder, 'page.css'), 'utf8');
  const shownCss = (page) => page.evaluate(async () => (await fetch('page.css')).text());

  let { page } = await openPage(context, address);
  await workerReady(page);
  const oldCss = css();
  const [oldCache] = await cacheNames(page);
  await page.close();

  // The new build: one changed file and the worker the build writes for it.
  fs.appendFileSync(path.join(folder, 'page.css'), '/* the next build */\n');
  execFileSync('cmake', [`-DPAGE=${folder}`,
    `-DTEMPLATE=${path.join(root, 'webhost/service_worker.js')}`,
    '-P', path.join(root, 'webhost/service_worker.cmake')]);

  // The start that finds the new build still plays the old one, all of it.
  ({ page } = await openPage(context, address));
  assert.equal(await shownCss(page), oldCss);
  await page.evaluate(async () => {
    const registration = await navigator.serviceWorker.getRegistration();
    await registration.update();
    const next = registration.installing || registration.waiting;
    if (next && next.state !== 'installed') {
      await new Promise((done) => next.addEventListener('statechange', () => {
        if (next.state === 'installed' || next.state === 'activated') done();
      }));
    }
  });
  assert.equal(await shownCss(page), oldCss, 'no file of the new build while the old one plays');
  await page.close();

  ({ page } = await openPage(context, address));
  await workerReady(page);
  assert.equal(await shownCss(page), css());
  await page.waitForFunction((old) => caches.keys().then((k) => !k.includes(old)), oldCache,
    { timeout: 30000 });
  assert.equal((await cacheNames(page)).length, 1);
  await context.close();
});

test('the screen is kept awake while a run is played, and let go on the title panel', async () => {
  const context = await browser.newContext(phone);
  // The lock as the page sees it: a headless browser grants none of its own.
  await context.addInitScript(() => {
    window.wakeLocks = { held: 0, asked: 0 };
    Object.defineProperty(navigator, 'wakeLock', { value: { request: async () => {
      window.wakeLocks.asked += 1;
      window.wakeLocks.held += 1;
      const lock = new EventTarget();
      lock.release = async () => { window.wakeLocks.held -= 1; lock.dispatchEvent(new Event('release')); };
      return lock;
    } } });
  });
  const { page, faults } = await openPage(context, address);
  await hopWhenAPlatformIsAbove(page);
  assert.deepEqual(await page.evaluate(() => window.wakeLocks), { held: 1, asked: 1 });
  await runEnded(page);
  await page.waitForFunction(() => window.wakeLocks.held === 0, null, { timeout: 30000 });
  assert.deepEqual(faults, []);
  await context.close();
});

test('switched on, a landing buzzes briefly and a death for longer; off, nothing buzzes', async () => {
  const context = await browser.newContext(phone);
  // What the game asks of the browser's vibration: headless Chromium has no motor.
  await context.addInitScript(() => {
    window.vibrations = [];
    Object.defineProperty(navigator, 'vibrate', { value: (pattern) => {
      window.vibrations.push(pattern);
      return true;
    } });
  });
  const vibrations = (page) => page.evaluate(() => window.vibrations);
  const { page, faults } = await openPage(context, address);

  // Off on a first visit: the page cannot read the phone's own setting.
  await hopWhenAPlatformIsAbove(page);
  await runEnded(page);
  assert.deepEqual(await vibrations(page), []);

  const button = await restingButton(page, 'UI_Vibrate');
  assert.ok(button, 'a vibration switch on the title panel');
  const music = await restingButton(page, 'UI_Music');
  assert.ok(Math.abs(button.y - music.y) < 1, 'beside the music switch');
  await page.touchscreen.tap(button.x, button.y);
  await page.waitForFunction(() => {
    const text = Module.storedText('preferences.json');
    return text && JSON.parse(text).Vib_Status === 1 && Module.hoplarkSaves > 0;
  }, null, { timeout: 30000 });
  // The save has reached the browser's storage.
  await page.waitForFunction(() => !Module.hoplarkStoring(), null, { timeout: 30000 });
  assert.deepEqual(await vibrations(page), [], 'the switch itself does not buzz');

  await page.reload();
  await page.waitForFunction(() => window.Module && Module.hoplarkPictures > 0, null,
    { timeout: 30000 });
  const stored = JSON.parse(await page.evaluate(() => Module.storedText('preferences.json')));
  assert.equal(stored.Vib_Status, 1, 'the switch is kept over a reload');
  await hopWhenAPlatformIsAbove(page);
  await runEnded(page);
  await page.waitForTimeout(100);
  assert.deepEqual(await vibrations(page), [15, 200]);
  assert.deepEqual(faults, []);
  await context.close();
});
