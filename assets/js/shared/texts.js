// Every text the page's scripts show, in one place. The texts of the page's
// own markup stay in index.html.

export const EMPTY_VALUE = "—";

// output
export const SEND_FAILED = "Socket paket neodeslal.";
export const JOB_WAITING = "Čekám na Art-Net uzel.";
export const JOB_BAD_SOURCE = "IP tohoto počítače a maska musí být IPv4. Maska je třeba 255.255.255.0.";
export const JOB_BAD_GROUP = "Cílová IP není IPv4.";
export const JOB_NOT_SENT = "Paket neodešel.";
export const NO_SERVICE = "Místní program neodpověděl.";
// destinations of jobs, shown as the status panel's target
export const sacnTarget = (out) => "sACN universe " + out;
export const artnetTarget = (out) => "Art-Net universe " + out;
export const artnetNodesTarget = (out, count) => artnetTarget(out) + " → " + count;

// status panel
export const STATUS_STATE = "Stav";
export const STATUS_UNIVERSES = "Universe";
export const STATUS_TARGET = "Cíl";
export const STATUS_ERROR = "Chyba";
export const STATUS_RUNNING = "vysílá";
export const STATUS_STOPPED = "zastaveno";
// the figures of the last second under the four rows, and the output's path
export const RATE_FRAMES = "Snímků/s";
export const RATE_PACKETS = "Paketů/s";
export const RATE_FAILED = "Chybných/s";
export const RATE_PATH = "Cesta";
export const PATH_SOCKET_TEXT = "WebSocket";
export const PATH_HTTP_TEXT = "HTTP (záloha)";
// Another desk tab opened the output socket after this one and drives the output.
export const OUTPUT_TAKEN = "Výstup teď řídí jiná karta.";

// fixture list and live test
export const NOTE_NO_PATCH = "Tohle světlo nemá patch, testovat nejde.";
export const NOTE_BAD_UNIVERSE = "Universe projektu je mimo 1 až 99.";
export const NOTE_NO_POSITION = "Tohle světlo nemá pan ani tilt.";
export const NOTE_NO_CHANNELS = "Světlo nemá v knihovně kanály. Packet budou samé nuly.";
export const CELL_NO_PATCH = "bez patche";
export const CELL_LIT = "svítí";
export const CELL_MOVING = "jede";

// project import
export const NOTE_NO_EXPORT = "V souboru není export projektu.";
export const NOTE_BAD_EXPORT = "Export nejde přečíst.";
export const NOTE_NOT_STORED = "Export se nepodařilo otevřít.";
export const PROJECT_FALLBACK_TITLE = "Projekt";

// network tab
export const NOTE_NO_ADDRESSES = "IP počítače se nepodařilo načíst.";
export const NOTE_ONLY_LOCALHOST = "Počítač nemá jinou IPv4 než localhost.";
export const SCAN_NO_ANSWER = "Program na hledání neodpověděl.";
export const SCAN_FAILED = "Hledání selhalo.";
export const CARD_FALLBACK_NAME = "karta";
export const nodesFound = (count) => count + " uzlů";

// shell
export const QUIT_QUESTION = "Ukončit program na tomto počítači?";
export const THEME_TO_DARK = "Tmavý";
export const THEME_TO_LIGHT = "Světlý";

// routing sheet: outputs that cannot be sent and outputs shared with others
export const ROUTE_BAD_SACN = "sACN universe musí být 1 až 63999.";
export const ROUTE_BAD_ARTNET = "Art-Net universe musí být 0 až 32767.";
export const conflictSource = (name) => "Vysílá i " + name;
export const conflictMerging = (name) => "Uzel " + name + " slučuje data";

// node table: a node missed in the last run
export const heardAgo = (seconds) => "naposledy před " + seconds + " s";

// fixture list: a fixture that cannot be told apart from the others
export const NOTE_NO_ID = "Světlo nemá v exportu id, testovat nejde.";
// live levels of the fixture under test
export const LEVELS_HEADING = "Kanály";

// RDM view
export const RDM_SEARCHING = "Hledám…";
export const rdmProgress = (view) => {
  const p = view.progress || {};
  if (view.phase === "poll" || !view.phase) return "Hledám uzly…";
  return `Uzly ${view.nodes}, tabulky ${p.tablesDone}/${p.tables}, zařízení ${p.devicesDone}/${p.devices}`;
};
export const rdmFound = (devices, nodes) => `Nalezeno zařízení: ${devices} za ${nodes} uzly.`;
export const RDM_NO_NODES = "Žádný Art-Net uzel neodpověděl.";
export const rdmTablesIncomplete = (count) => `Tabulka zařízení nepřišla celá od ${count} portů.`;
export const RDM_UNREACHABLE = "Služba neodpověděla.";
export const RDM_IDENTIFY = "Identifikovat";
export const RDM_SET = "Nastavit";
export const RDM_ADDRESS_RANGE = "Adresa je 1 až 512.";

// RDM view: device states, failed requests ("Adresa: zařízení odmítlo
// (hodnota je mimo rozsah)") and the names of the parameters in them
export const STATE_MATCHES = "sedí";
export const STATE_OTHER_MODE = "jiný režim";
export const STATE_NOT_IN_PROJECT = "není v projektu";
export const STATE_OVERLAP = "překryv";
export const STATE_NOT_FOUND = "nenalezeno";
export const RDM_PARAMETER_NAMES = {
  deviceInfo: "Údaje zařízení",
  dmxStartAddress: "Adresa",
  dmxPersonality: "Režim",
  dmxPersonalityDescription: "Popis režimu",
  identifyDevice: "Identifikace",
};
// E1.20 NACK reason codes, in their order.
export const NACK_REASONS = [
  "neznámý parametr",
  "chybný formát požadavku",
  "porucha zařízení",
  "proxy požadavek odmítla",
  "zápis je zakázaný",
  "příkaz není podporovaný",
  "hodnota je mimo rozsah",
  "plná paměť zařízení",
  "příliš dlouhý paket",
  "podzařízení mimo rozsah",
  "plná paměť proxy",
];

export const FAILURE_NO_ANSWER = "zařízení neodpovědělo";
export const FAILURE_BAD_ANSWER = "odpověď nejde přečíst";
export const FAILURE_DEADLINE = "hledání skončilo dřív, než zařízení odpovědělo";
export const rdmRefused = (why) => `zařízení odmítlo (${why})`;
export const rdmUnknownCode = (code) => `kód 0x${code.toString(16).padStart(4, "0")}`;

// Monitor page: the universe list, the address grid and the source table
export const PROTOCOL_SACN = "sACN";
export const PROTOCOL_ARTNET = "Art-Net";
export const pageUniverseName = (universe) => `U ${universe}`;
export const MONITOR_SILENT = "ticho";
export const MONITOR_ANNOUNCED = "jen ohlášeno";
export const monitorRate = (rate) => `${rate}/s`;
export const MONITOR_NOT_CONNECTED = "Monitor není připojený ke službě, zkouším to znovu.";
export const MONITOR_CHOOSE = "Vyber universe v seznamu.";
export const monitorGridHeading = (name) => `Adresy ${name}`;
export const monitorRefused = (names) => `Systém nedovolil poslouchat sACN universe ${names}.`;
export const monitorWatchCut = (protocol, count) =>
  `${protocol}: poslouchám nejvýš 99 universů, ${count} dalších vynechávám.`;
export const monitorDropped = (count) => `Zahozené pakety: ${count}`;
export const MONITOR_NO_SOURCE = "bez zdroje";
export const MONITOR_THIS_COMPUTER = "tento počítač";
export const monitorUnknownSource = (id) => `zdroj ${id}`;
// "12: 255 (Konzole 10.0.0.5)", with the fixture that the address belongs to
export const monitorCellLabel = (address, level, source, fixture) =>
  `${address}: ${level} (${source})` + (fixture ? `, ${fixture}` : "");
export const monitorCellDetail = (address, level, source, fixture) =>
  `Adresa ${address}: ${level}, vyhrává ${source}` + (fixture ? `, ${fixture}` : "");
export const MONITOR_YES = "ano";

// Fixture flags over the monitor's data; every text starts with its flag's name
export const FLAG_OVERRIDDEN = "přebíjí jiný zdroj";
export const FLAG_TWO_SOURCES = "dva zdroje";
export const FLAG_NO_DATA = "bez dat";
export const FLAG_DATA_OUTSIDE_PATCH = "data mimo patch";
export const FLAG_SHIFTED_PATCH = "posunutý patch";
export const FLAG_RDM_ADDRESS = "jiná adresa v RDM";
// "1 kanál", "3 kanály", "5 kanálů"
export const channelCount = (n) => `${n} ${n === 1 ? "kanál" : n >= 2 && n <= 4 ? "kanály" : "kanálů"}`;
export const sourcePriority = (priority) => `priorita ${priority}`;
export const SOURCE_ADDRESS_PRIORITY = "priorita po adresách";
// "Konzole 10.0.0.5 (priorita 150) vyhrává 3 z 12 kanálů"
export const overridingSource = (source, priority, won, footprint) =>
  `${source}${priority ? ` (${priority})` : ""} vyhrává ${won} z ${footprint} ` +
  (footprint === 1 ? "kanálu" : "kanálů");
export const overriddenText = (sources) => `${FLAG_OVERRIDDEN}: ${sources.join("; ")}`;
// "tento počítač (9 kanálů), Konzole 10.0.0.5 (3 kanály)"
export const twoSourcesText = (sources) =>
  `${FLAG_TWO_SOURCES}: ${sources.map(({ source, won }) => `${source} (${channelCount(won)})`).join(", ")}`;
export const noDataText = (ranges) => `${FLAG_NO_DATA}: na ${ranges} nevysílá žádný zdroj`;
export const dataOutsidePatchText = (ranges) => `${FLAG_DATA_OUTSIDE_PATCH}: ${ranges}`;
// "posunutý patch: data jsou o 2 adresy výš, na 3–14"
export const shiftedPatchText = (shift, ranges) => {
  const n = Math.abs(shift);
  const addresses = n === 1 ? "adresu" : n <= 4 ? "adresy" : "adres";
  return `${FLAG_SHIFTED_PATCH}: data jsou o ${n} ${addresses} ${shift > 0 ? "výš" : "níž"}, na ${ranges}`;
};
export const rdmAddressText = (uid, found, patched) =>
  `${FLAG_RDM_ADDRESS}: zařízení ${uid} hlásí adresu ${found}, v projektu ${patched}`;
// Monitor page, fixture table: "Konzole 10.0.0.5 (priorita 120): 1–12"
export const channelDriverText = (source, priority, channels) =>
  `${source}${priority ? ` (${priority})` : ""}: ${channels}`;

// Status panel while a fixture is under test: does the desk's output win it
export const STATUS_REACH = "Výstup";
export const STATUS_ONLY_TESTED = "Jen testované";
export const ONLY_TESTED_STATUS = "Přijímače bez priority po adresách test ignorují, u nich vyhrává konzole.";
export const OUTPUT_WINS = "Výstup vyhrává";
export const OUTPUT_CHECKING = "Ověřuji, co síť slyší…";
export const outputLoses = (sources) => `Výstup nevyhrává: ${sources.join("; ")}`;
export const outputNotHeard = (universe) =>
  `Vlastní výstup na sACN ${universe} monitor neslyší: zkontroluj síťovou kartu (IP tohoto počítače).`;
export const outputArtNetUnheard = (portAddress, others) =>
  `Art-Net jde přímo do uzlů, vlastní výstup monitor neslyší.` +
  (others.length ? ` Na Port-Address ${portAddress} posílá i ${others.join(", ")}.` : "");

// Monitor page, what each Art-Net node ends up with
export const NODE_THIRD_SENDER = "třetí odesílatel Art-Net: slučující uzel ho ignoruje";
export const NODE_MERGING = "uzel hlásí slučování (merge)";
export const NODE_BOTH_PROTOCOLS = "na stejný výstup jde Art-Net i sACN";
export const NODE_NO_SOURCE = "nic nepřichází";

// Network settings: the sACN priorities
export const SACN_PRIORITY_BAD = "Priorita sACN musí být celé číslo 1 až 200. Zůstává poslední platná.";
export const ONLY_TESTED_NOTE =
  "Desk posílá prioritu 1 a prioritu po adresách jen na adresy testovaného svítidla. " +
  "Přijímače bez priority po adresách test ignorují: konzole s obvyklou prioritou 100 u nich vyhrává. " +
  "Kde jiný zdroj není, přijímač ukáže desk.";
