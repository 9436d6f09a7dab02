// The places of the Communications page and the keys its choices are stored under.
export type CommsPlace = "links" | "interface" | "test" | "code";

export const COMMS_MACHINE_KEY = "velmor-comms-machine";
export const COMMS_SPOT_KEY = "velmor-comms-spot";

export const COMMS_PLACES: ReadonlyArray<{ key: CommsPlace; label: string; hint: string }> = [
  { key: "links", label: "Links", hint: "Where the PLC is, and whether it answers." },
  { key: "interface", label: "Interface", hint: "What the PLC sends, and what Velmor answers." },
  { key: "test", label: "Test", hint: "Watch the handshake, and try it once." },
  {
    key: "code",
    label: "PLC code",
    hint: "What to paste into the PLC project: the data types, then a function block that calls this inspection.",
  },
];

// Older pages stored the places under other names.
const OLD_PLACES: Record<string, CommsPlace> = { link: "links", monitor: "test", export: "code" };

export function storedCommsPlace(stored: string): CommsPlace {
  const key = OLD_PLACES[stored] ?? stored;
  return (COMMS_PLACES.find((place) => place.key === key) ?? COMMS_PLACES[0]!).key;
}

