// Reading export files and turning them into project snapshots; the title
// and date; what a polled snapshot changes.
import { test, describe } from "node:test";
import assert from "node:assert/strict";
import { buildSnapshot, findExportScript, formatEventDate, parseExportData, projectTitle, snapshotChange } from "../../assets/js/page/project.js";
import fs from "node:fs";
import path from "node:path";
import { plain, repoRoot } from "./helpers.mjs";

const sample = fs.readFileSync(path.join(repoRoot, "tests/fixtures/export-sample.html"), "utf8");

describe("finding the export script", () => {
  const body = '{"a":1}';
  const cases = [
    ["plain", `<script id="orvanteel-export">${body}</script>`, body],
    ["other attributes around", `<script type="application/json" id="orvanteel-export" data-v="2">${body}</script>`, body],
    ["capitals everywhere", `<SCRIPT TYPE="application/json" ID="ORVANTEEL-EXPORT">${body}</SCRIPT>`, body],
    ["content is kept raw, entities too", `<script id="orvanteel-export">{"a":"&amp;"}</script>`, '{"a":"&amp;"}'],
    ["single quotes do not count", `<script id='orvanteel-export'>${body}</script>`, null],
    ["spaces around = do not count", `<script id = "orvanteel-export">${body}</script>`, null],
    ["another attribute ending in id does not count", `<script data-id="orvanteel-export">${body}</script>`, null],
    ["the id on another element does not count", `<div id="orvanteel-export">${body}</div>`, null],
    ["first of two counts", `<script id="orvanteel-export">1</script><script id="orvanteel-export">2</script>`, "1"],
    ["an earlier plain script is skipped", `<script>var a = 1;</script><script id="orvanteel-export">${body}</script>`, body],
    ["no closing tag: the rest of the file", `<script id="orvanteel-export">${body}`, body],
    ["no script at all", "<html><body>nic</body></html>", null],
  ];
  for (const [name, html, expected] of cases) {
    test(name, () => assert.equal(findExportScript(html), expected));
  }
});

describe("parsing the export data", () => {
  for (const text of ["null", "42", "[1,2]", '"text"']) {
    test(`${text} reads as an object without members`, () => assert.deepEqual(plain(parseExportData(text)), {}));
  }
  test("broken JSON throws", () => assert.throws(() => parseExportData("{fixtures: [")));
  test("an empty script throws", () => assert.throws(() => parseExportData("  ")));
});

describe("building the snapshot", () => {
  const build = (data, name = "show.html") => JSON.stringify(buildSnapshot(data, name));

  test("the sample export, member by member in order", () => {
    const snapshot = buildSnapshot(parseExportData(findExportScript(sample)), "sample.html");
    assert.deepEqual(Object.keys(snapshot), ["project_id", "project_name", "event_date", "fixtures"]);
    assert.equal(snapshot.project_id, "p-2024-17");
    assert.equal(snapshot.project_name, "Jarní koncert");
    assert.equal(snapshot.event_date, "2024-05-07");
    assert.equal(snapshot.fixtures.length, 6);
    for (const fixture of snapshot.fixtures) {
      assert.deepEqual(Object.keys(fixture), ["id", "unit_number", "model", "mode_name", "footprint", "patch", "channels"]);
    }
    const [par, profile, head, hazer, farPar, box] = snapshot.fixtures;
    assert.deepEqual(plain(par.patch), { universe_number: 1, start_address: 1, footprint: 1 });
    assert.equal(profile.channels[1].ranges.length, 3);
    assert.equal(head.id, "mh-3");
    assert.equal(head.channels.length, 8, "channels taken where dmx_channels is missing");
    assert.equal(hazer.patch, null);
    assert.equal(farPar.patch.universe_number, 120);
    assert.equal(box.unit_number, "", "unit number 0 is stored as empty text");
    assert.deepEqual(plain(box.patch), { universe_number: 1, start_address: 50 }, "missing patch members stay absent");
    assert.deepEqual(plain(box.channels), []);
  });

  const cases = [
    ["no project object", {}, '{"project_id":null,"project_name":"show.html","event_date":"","fixtures":[]}'],
    ["project as a list", { project: [1] }, '{"project_id":null,"project_name":"show.html","event_date":"","fixtures":[]}'],
    ["project without id or name", { project: { event_date: "2024-01-02" } }, '{"project_name":"show.html","event_date":"2024-01-02","fixtures":[]}'],
    ["project id null is kept", { project: { id: null, name: "A" } }, '{"project_id":null,"project_name":"A","event_date":"","fixtures":[]}'],
    ["empty name falls back to the file", { project: { id: 3, name: "" } }, '{"project_id":3,"project_name":"show.html","event_date":"","fixtures":[]}'],
    ["scene without a fixture list", { project: { id: 1 }, scene: { fixtures: {} } }, '{"project_id":1,"project_name":"show.html","event_date":"","fixtures":[]}'],
  ];
  for (const [name, data, text] of cases) {
    test(name, () => assert.equal(build(data), text));
  }

  const fixtureCases = [
    [
      "entry that is no object",
      "x",
      '{"unit_number":"","model":"","mode_name":"","footprint":0,"patch":null,"channels":[]}',
    ],
    [
      "falsy members take their defaults",
      { id: 0, unit_number: 0, model: null, mode_name: false, footprint: "", patch: 0 },
      '{"id":0,"unit_number":"","model":"","mode_name":"","footprint":0,"patch":null,"channels":[]}',
    ],
    [
      "patch members copied unchanged, others dropped",
      { id: "a", patch: { start_address: "5", universe_number: "2", footprint: 4, extra: 1 } },
      '{"id":"a","unit_number":"","model":"","mode_name":"","footprint":0,"patch":{"universe_number":"2","start_address":"5","footprint":4},"channels":[]}',
    ],
    [
      "an empty dmx_channels list wins over channels",
      { id: 1, dmx_channels: [], channels: [{ channel_number: 1 }] },
      '{"id":1,"unit_number":"","model":"","mode_name":"","footprint":0,"patch":null,"channels":[]}',
    ],
    [
      "channels when dmx_channels is null; channel objects copied whole",
      { id: 1, dmx_channels: null, channels: [{ z: 1, channel_number: 2, attribute: "Pan" }] },
      '{"id":1,"unit_number":"","model":"","mode_name":"","footprint":0,"patch":null,"channels":[{"z":1,"channel_number":2,"attribute":"Pan"}]}',
    ],
  ];
  for (const [name, entry, text] of fixtureCases) {
    test(name, () => {
      const snapshot = JSON.parse(build({ scene: { fixtures: [entry] } }));
      assert.equal(JSON.stringify(snapshot.fixtures[0]), text);
    });
  }
});

describe("title and date", () => {
  const dates = [
    ["2024-05-07", "7. 5. 2024"],
    ["2024-12-31", "31. 12. 2024"],
    [" 2024 - 05 - 07 ", "7. 5. 2024"],
    ["2024-13-40", "40. 13. 2024"],
    ["2024--07", "7. 0. 2024"],
    ["2024-05-07T18:00", ""],
    ["2024-05", ""],
    ["2024-05-07-01", ""],
    ["2024-5.5-07", ""],
    ["", ""],
    [null, ""],
    [undefined, ""],
  ];
  for (const [value, text] of dates) {
    test(`date ${JSON.stringify(value)}`, () => assert.equal(formatEventDate(value), text));
  }

  const titles = [
    ["Koncert", "2024-05-07", "Koncert · 7. 5. 2024"],
    ["Koncert", "", "Koncert"],
    ["Koncert", "2024-05-07T18:00", "Koncert"],
    ["", "", "Projekt"],
    [null, "2024-01-02", "Projekt · 2. 1. 2024"],
    ["show.html", undefined, "show.html"],
  ];
  for (const [name, date, title] of titles) {
    test(`title ${JSON.stringify([name, date])}`, () => assert.equal(projectTitle(name, date), title));
  }
});

describe("taking over a polled snapshot", () => {
  const list = [{ id: 1 }, { id: "2" }, { id: 3 }];
  const state = (more = {}) => ({ fixtureText: "", selectedFixture: -1, liveId: null, ...more });
  const change = (value, more) => plain(snapshotChange(value, state(more)));

  test("nothing for a value without a fixture list", () => {
    for (const value of [{}, null, [], { fixtures: "x" }, 5]) assert.equal(snapshotChange(value, state()), null);
  });

  test("nothing when the list equals the one taken last", () => {
    assert.equal(snapshotChange({ fixtures: list, project_name: "Nový" }, state({ fixtureText: JSON.stringify(list) })), null);
  });

  test("a new list is taken with its title", () => {
    const result = change({ fixtures: list, project_name: "A", event_date: "2024-05-07" });
    assert.equal(result.fixtureText, JSON.stringify(list));
    assert.equal(result.title, "A · 7. 5. 2024");
    assert.equal(result.selectedFixture, -1);
  });

  const selections = [
    [-1, -1],
    [1, 1],
    [2, 2],
    [3, 0],
    [9, 0],
  ];
  for (const [before, after] of selections) {
    test(`selection ${before} becomes ${after}`, () => assert.equal(change({ fixtures: list }, { selectedFixture: before }).selectedFixture, after));
  }

  const lives = [
    [3, 3],
    ["2", "2"],
    [2, null],
    ["3", null],
    [7, null],
  ];
  for (const [before, after] of lives) {
    test(`live id ${JSON.stringify(before)} becomes ${JSON.stringify(after)}`, () =>
      assert.equal(change({ fixtures: list }, { liveId: before }).liveId, after));
  }
});
