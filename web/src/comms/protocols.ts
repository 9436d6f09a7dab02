// The protocols a PLC link speaks: how each is named, which settings it takes, and whether a link
// has the inspection listening for the PLC.

export interface LinkSetting {
  key: string;
  label: string;
  placeholder?: string;
  required?: boolean;
  // A choice list: each value with the words it is shown as.
  choices?: ReadonlyArray<readonly [string, string]>;
  hint: string;
}

const LABELS: Record<string, string> = {
  ads: "ADS",
  opcua: "OPC UA",
  ethernet_ip: "EtherNet/IP",
  modbus_tcp: "Modbus TCP",
  modbus_rtu: "Modbus RTU",
  tcp: "TCP telegram",
  serial: "Serial telegram",
  memory: "In memory (tests)",
};

export function protocolLabel(protocol: string): string {
  return LABELS[protocol] ?? protocol.toUpperCase();
}

// A link as its row shows it: the protocol's label, then " · " and the summary when it has one.
export function linkLine(protocol: string, summary?: string): string {
  const label = protocolLabel(protocol);
  return summary ? `${label} · ${summary}` : label;
}

const timeout: LinkSetting = {
  key: "timeout_ms",
  label: "Timeout, ms",
  placeholder: "2000",
  hint: "How long to wait for the other side before giving up on a request.",
};

const plain = (value: string): readonly [string, string] => [value, value];

function serialPort(parities: readonly string[]): LinkSetting[] {
  return [
    {
      key: "port",
      label: "Port",
      placeholder: "COM3",
      required: true,
      hint: "The serial port, such as COM3 or /dev/ttyUSB0, or the tcp:// address of a serial device server.",
    },
    { key: "baud", label: "Baud", placeholder: "9600", hint: "The line's speed, as the PLC's port is set." },
    { key: "data_bits", label: "Data bits", placeholder: "8", hint: "Bits per character, usually 8." },
    { key: "parity", label: "Parity", choices: parities.map(plain), hint: "The parity the PLC's port is set to." },
    { key: "stop_bits", label: "Stop bits", placeholder: "1", hint: "Stop bits per character, usually 1." },
  ];
}

const TELEGRAM: LinkSetting[] = [
  {
    key: "separator",
    label: "Separator",
    placeholder: ",",
    hint: "What stands between the values of a message; a backslash and t for a tab.",
  },
  {
    key: "terminator",
    label: "Terminator",
    placeholder: "\\r\\n",
    hint: "What ends a message: CR LF written as \\r\\n, or a single \\r or \\n, or a byte written as \\x and two hexadecimal digits.",
  },
  timeout,
];

const MODBUS: LinkSetting[] = [
  {
    key: "role",
    label: "Who holds the registers",
    choices: [
      ["client", "the PLC does"],
      ["server", "this inspection does, and the PLC connects"],
    ],
    hint: "Whether the PLC holds the registers and Velmor reads them, or Velmor holds them and the PLC connects.",
  },
  { key: "unit", label: "Unit", placeholder: "1", hint: "The Modbus unit (slave) number, 1 to 247." },
  {
    key: "word_order",
    label: "Word order",
    choices: ["ABCD", "CDAB", "BADC", "DCBA"].map(plain),
    hint: "How a 32-bit value is laid over two registers; Read four ways on Check shows which one the PLC uses.",
  },
  timeout,
];

const SETTINGS: Record<string, LinkSetting[]> = {
  ads: [
    { key: "host", label: "Address", placeholder: "192.168.1.10", required: true, hint: "The PLC's IP address." },
    {
      key: "net_id",
      label: "PLC's AMS Net ID",
      placeholder: "192.168.1.10.1.1",
      required: true,
      hint: "The PLC's AMS Net ID, as TwinCAT shows it; usually its address followed by .1.1.",
    },
    {
      key: "source_net_id",
      label: "This computer's AMS Net ID",
      required: true,
      hint: "The AMS Net ID the PLC's route to this computer names.",
    },
    { key: "ams_port", label: "Runtime port", placeholder: "851", hint: "851 for TwinCAT 3, 801 for TwinCAT 2." },
    { key: "tcp_port", label: "TCP port", placeholder: "48898", hint: "The ADS router's TCP port, 48898 unless changed." },
    timeout,
  ],
  opcua: [
    {
      key: "endpoint",
      label: "Endpoint",
      placeholder: "opc.tcp://192.168.1.20:4840",
      required: true,
      hint: "The OPC UA server's endpoint address.",
    },
    timeout,
  ],
  ethernet_ip: [
    { key: "host", label: "Address", required: true, hint: "The controller's IP address." },
    { key: "slot", label: "Slot", placeholder: "0", hint: "The slot of the controller in its chassis." },
    { key: "port", label: "Port", placeholder: "44818", hint: "The EtherNet/IP port, 44818 unless changed." },
    timeout,
  ],
  tcp: [
    {
      key: "role",
      label: "Who connects",
      choices: [
        ["server", "the line connects to this inspection"],
        ["client", "this inspection connects to the line"],
      ],
      hint: "Whether the line opens the connection to Velmor, or Velmor to the line.",
    },
    { key: "port", label: "Port", placeholder: "2000", required: true, hint: "The TCP port the connection is made on." },
    { key: "host", label: "Line address", hint: "The line's address, when this inspection connects to it." },
    ...TELEGRAM,
  ],
  serial: [...serialPort(["none", "even", "odd"]), ...TELEGRAM],
  modbus_tcp: [
    { key: "host", label: "Address", hint: "The Modbus server's address, when the PLC holds the registers." },
    { key: "port", label: "Port", placeholder: "502", hint: "The Modbus TCP port, 502 unless changed." },
    ...MODBUS,
  ],
  modbus_rtu: [...serialPort(["even", "none", "odd"]), ...MODBUS],
  memory: [{ key: "space", label: "Space", hint: "The name of the in-memory space both sides share." }],
};

export function protocolSettings(protocol: string): LinkSetting[] {
  return SETTINGS[protocol] ?? [];
}

// Whether the link's fields are a block of registers with a word order.
export function isRegisterProtocol(protocol: string): boolean {
  return protocol === "modbus_tcp" || protocol === "modbus_rtu";
}

export function isTelegramProtocol(protocol: string): boolean {
  return protocol === "tcp" || protocol === "serial";
}

export type SettingValues = Record<string, string>;

// A link's settings as the form holds them: every value as text.
export function settingTexts(settings: unknown): SettingValues {
  const out: SettingValues = {};
  if (settings === null || typeof settings !== "object") return out;
  for (const [key, value] of Object.entries(settings)) {
    out[key] = typeof value === "string" ? value : JSON.stringify(value);
  }
  return out;
}

// Whether the link has the inspection listening for the PLC, so the machine's firewall must let it
// in: a tcp link whose role is not client, or a Modbus TCP link holding the registers.
export function listens(protocol: string, settings: SettingValues): boolean {
  const role = (settings.role ?? "").trim();
  if (protocol === "tcp") return role !== "client";
  if (protocol === "modbus_tcp") return role === "server";
  return false;
}

// The port a listening link takes: its `port` (502 for Modbus when unset), only when it is a
// whole number from 1 to 65535.
export function listeningPort(protocol: string, settings: SettingValues): number | undefined {
  if (!listens(protocol, settings)) return undefined;
  const text = (settings.port ?? "").trim() || (protocol === "modbus_tcp" ? "502" : "");
  if (!/^\d+$/.test(text)) return undefined;
  const port = Number(text);
  return port >= 1 && port <= 65535 ? port : undefined;
}
