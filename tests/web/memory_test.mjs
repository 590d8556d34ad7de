// The page's memory over a long play by the built-in player (page.html?autoplay=1), runs
// one after another through the title panel's play button: the JS heap after a collection
// and the bytes the game holds on its heap stay flat once the first run has warmed up.
// The 20-minute figure comes from tools/web_memory.mjs; this is its short form.
// Run by tools/web_e2e.sh after the page is built (build-web/page/).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { phone, servePage, launchBrowser, openPage, testPort,
} from './page_support.mjs';
import { measureMemory } from '../../tools/web_memory.mjs';

const port = await testPort(13);
const MiB = 1048576;
let server;

before(async () => { server = await servePage(port); });
after(() => { if (server) server.stop(); });

// At skill 0.5 most runs last seconds, but one in twenty lasts one to two and a half
// minutes: should one cover the whole warm stretch, the sampling goes on until the next run
// has begun, for at most two minutes more.
test('two minutes of autoplay keep the JS heap and the game heap within 1 MiB', async () => {
  const runsWhenWarm = (samples) => samples.find((s) => s.seconds >= 40)?.runs;
  const { samples, faults } = await measureMemory(server.address, 120, 10, '0.5', () => {},
    (samples) => samples[samples.length - 1].runs <= runsWhenWarm(samples), 240);
  assert.deepEqual(faults, []);
  // Warm once the texts of a run's every size have been drawn; a text's surface lives for a
  // moment (a bonus's is 1.7 MB), so the end is the smaller of the last two samples.
  const warmed = samples.filter((s) => s.seconds >= 40);
  const warm = warmed[0], last = samples[samples.length - 1];
  assert.ok(last.frames > warm.frames + 1000, `the game stood still: ${JSON.stringify(last)}`);
  assert.ok(last.runs > warm.runs, 'no run ended and started again');
  const grew = (key) => Math.min(...samples.slice(-2).map((s) => s[key])) -
    Math.min(...warmed.map((s) => s[key]));
  assert.ok(grew('jsHeap') < MiB, `JS heap grew ${(grew('jsHeap') / MiB).toFixed(2)} MiB`);
  assert.ok(grew('inUse') < MiB, `game heap grew ${(grew('inUse') / MiB).toFixed(2)} MiB`);
});

// Each save renames a fresh file over the stored one; the replaced file used to stay in the
// file system's lookup table, one more per save (a new best score is saved on every point).
test('saving the stored state again and again keeps one copy of each file', async () => {
  const browser = await launchBrowser();
  try {
    const context = await browser.newContext(phone);
    const { page, faults } = await openPage(context, `${server.address}?autoplay=1`);
    await page.waitForFunction(() => Module.hoplarkSaves >= 10, null, { timeout: 60000 });
    const copies = await page.evaluate(() => Module.storedCopies());
    assert.ok(copies['/data/preferences.json'], `nothing stored: ${JSON.stringify(copies)}`);
    for (const [path, count] of Object.entries(copies)) assert.equal(count, 1, path);
    assert.deepEqual(faults, []);
  } finally {
    await browser.close();
  }
});
