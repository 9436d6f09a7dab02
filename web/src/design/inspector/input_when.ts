// Whether an input of a node type is read in the node's current mode: its `when` condition over
// the node's settings, for the plain forms manifests write (`params.a == 'x'`, `!=`, a bare
// `params.a` or `not params.a`, joined by `and` or by `or`). Undefined when the condition is of
// another form, so the caller can show the input rather than guess it away.
import { paramValue } from "./records.ts";

type Settings = Record<string, unknown> | undefined;

function clause(text: string, params: Settings, defaults: (path: string) => unknown): boolean | undefined {
  const value = (path: string) => paramValue(params, path) ?? defaults(path);
  const compare = /^params\.([\w.]+)\s*(==|!=)\s*'([^']*)'$/.exec(text);
  if (compare) {
    const held = value(compare[1]);
    const same = held !== undefined && String(held) === compare[3];
    return compare[2] === "==" ? same : !same;
  }
  const bare = /^(not\s+)?params\.([\w.]+)$/.exec(text);
  if (bare) {
    const held = value(bare[2]);
    const truthy = held !== undefined && held !== false && held !== "" && held !== 0;
    return bare[1] ? !truthy : truthy;
  }
  return undefined;
}

export function inputApplies(when: string | undefined, params: Settings, defaults: (path: string) => unknown): boolean | undefined {
  if (when === undefined || when.trim() === "") return true;
  const text = when.trim();
  if (/[()]/.test(text) || (/\band\b/.test(text) && /\bor\b/.test(text))) return undefined;
  const joiner = /\bor\b/.test(text) ? "or" : "and";
  const parts = text.split(new RegExp(`\\s+${joiner}\\s+`)).map((part) => clause(part.trim(), params, defaults));
  if (parts.some((part) => part === undefined)) return undefined;
  return joiner === "or" ? parts.some(Boolean) : parts.every(Boolean);
}
