// /interfaces of the real binary: the cards of the test's own namespace, their
// masks, and the gateway chosen from the namespace's real route table.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { jsonOf, request, startDesk, stopDesk } from "../lib/desk.mjs";
import { ip } from "./discovery-lan.mjs";

let desk;
before(async () => (desk = await startDesk()));
after(() => stopDesk(desk));

// A card with a peer that is up, so that the card has a carrier.
function card(name, { up = true } = {}) {
  ip("link", "add", name, "type", "veth", "peer", "name", `${name}p`);
  ip("link", "set", `${name}p`, "up");
  if (up) ip("link", "set", name, "up");
}

test("only the loopback: an empty list, never null", async () => {
  const reply = await request("GET", "/interfaces");
  assert.equal(reply.status, 200);
  assert.equal(reply.headers["content-type"], "application/json");
  assert.equal(reply.body.toString(), '{"interfaces":[]}\n');
});

test("any method but GET: 405", async () => {
  for (const method of ["POST", "PUT"]) {
    const reply = await request(method, "/interfaces", { body: "{}" });
    assert.equal(reply.status, 405);
    assert.deepEqual(jsonOf(reply), { error: "Seznam adres je čtení." });
  }
});

test("every IPv4 address of the cards that are up, with mask and the cheapest gateway", async () => {
  // Two IPv4 addresses and one IPv6; default routes of metric 25 and 10.
  card("ca0");
  ip("addr", "add", "10.9.0.1/24", "dev", "ca0");
  ip("addr", "add", "10.9.1.1/16", "dev", "ca0");
  ip("-6", "addr", "add", "fd00::1/64", "dev", "ca0", "nodad");
  // An address with a label is listed under the label, with its card's gateway.
  ip("addr", "add", "10.9.2.1/24", "dev", "ca0", "label", "ca0:lab");
  ip("route", "add", "default", "via", "10.9.0.7", "dev", "ca0", "metric", "25");
  ip("route", "add", "default", "via", "10.9.0.8", "dev", "ca0", "metric", "10");
  // The highest metric is the dearest, not a negative number.
  card("cb0");
  ip("addr", "add", "192.168.5.2/24", "dev", "cb0");
  ip("route", "add", "default", "via", "192.168.5.1", "dev", "cb0", "metric", "4294967295");
  ip("route", "add", "default", "via", "192.168.5.9", "dev", "cb0", "metric", "5");
  // A host mask and an on-link default route only: no gateway.
  card("cc0");
  ip("addr", "add", "172.20.0.2/32", "dev", "cc0");
  ip("route", "add", "default", "dev", "cc0", "metric", "1");
  // A card that is down is left out, addresses and all; so are loopback addresses.
  card("cd0", { up: false });
  ip("addr", "add", "10.99.0.1/24", "dev", "cd0");
  ip("addr", "add", "127.0.0.2/8", "dev", "lo");

  const reply = await request("GET", "/interfaces");
  assert.equal(reply.status, 200);
  assert.equal(
    reply.body.toString(),
    JSON.stringify({
      interfaces: [
        { name: "ca0", ip: "10.9.0.1", mask: "255.255.255.0", gateway: "10.9.0.8" },
        { name: "ca0", ip: "10.9.1.1", mask: "255.255.0.0", gateway: "10.9.0.8" },
        { name: "cb0", ip: "192.168.5.2", mask: "255.255.255.0", gateway: "192.168.5.9" },
        { name: "cc0", ip: "172.20.0.2", mask: "255.255.255.255", gateway: "" },
        { name: "ca0:lab", ip: "10.9.2.1", mask: "255.255.255.0", gateway: "10.9.0.8" },
      ],
    }) + "\n",
  );

  // Read afresh for every request: the cheap route gone, the other one counts.
  ip("route", "del", "default", "via", "10.9.0.8", "dev", "ca0", "metric", "10");
  ip("link", "set", "cb0", "down");
  assert.deepEqual(jsonOf(await request("GET", "/interfaces")).interfaces, [
    { name: "ca0", ip: "10.9.0.1", mask: "255.255.255.0", gateway: "10.9.0.7" },
    { name: "ca0", ip: "10.9.1.1", mask: "255.255.0.0", gateway: "10.9.0.7" },
    { name: "cc0", ip: "172.20.0.2", mask: "255.255.255.255", gateway: "" },
    { name: "ca0:lab", ip: "10.9.2.1", mask: "255.255.255.0", gateway: "10.9.0.7" },
  ]);
});
