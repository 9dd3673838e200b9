// Facts the page shares with the service and the wire: how many page
// universes there are and which UDP ports and groups the output uses.

export const PAGE_UNIVERSES = 99;
export const ARTNET_PORT = 6454;
export const SACN_PORT = 5568;
// E1.31 universe discovery is multicast to this group.
export const SACN_DISCOVERY_GROUP = "239.255.250.214";
// The service's own HTTP port on the loopback address.
export const DESK_PORT = 47621;
