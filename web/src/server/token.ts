// The access token: taken from the page's `token` query parameter when it carries one (then kept
// in session storage and taken out of the address, so it is not left in the history or a copied
// link), else the token stored by an earlier load of this tab, else "".
import { readStored, TOKEN_KEY, writeStored } from "./storage.ts";

export interface PageAddress {
  href: string;
}

export interface AddressHistory {
  replaceState(data: unknown, unused: string, url?: string | URL | null): void;
}

export function readPageToken(address: PageAddress, history?: AddressHistory): string {
  const url = new URL(address.href);
  const given = url.searchParams.get("token");
  if (given === null) return readStored("session", TOKEN_KEY);
  writeStored("session", TOKEN_KEY, given);
  if (history) {
    url.searchParams.delete("token");
    try {
      history.replaceState(null, "", url.pathname + url.search + url.hash);
    } catch {
      // An address that cannot be rewritten keeps its token; the page still works.
    }
  }
  return given;
}
