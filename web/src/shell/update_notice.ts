// The newer release the health route names, when it is worth showing.
export const UPDATE_HIDDEN_KEY = "velmor-update-hidden";

export interface UpdateNotice {
  version: string;
  url: string;
  mustUpdate: boolean;
}

export function updateNotice(latest: unknown, running: string, hidden: string): UpdateNotice | undefined {
  if (!latest || typeof latest !== "object") return undefined;
  const record = latest as Record<string, unknown>;
  const version = typeof record.version === "string" ? record.version : "";
  const url = typeof record.url === "string" ? record.url : "";
  if (!version || version === running || version === hidden || !/^https?:\/\//i.test(url)) return undefined;
  return { version, url, mustUpdate: record.lines_must_update === true };
}
