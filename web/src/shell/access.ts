// Whether this tab can reach the editor server, decided before the editor is drawn. A tab opened
// without the token in its address (a new tab, a bookmark, a reopened tab) is served by the
// cookie the server set when the printed address was opened; a token kept by this tab that the
// server no longer takes (it was started again since) is dropped for the cookie when the cookie
// works. A tab neither serves is told how to open the editor, and never counts as the editor.
import { readPageToken } from "../server/token.ts";
import { TOKEN_KEY, writeStored } from "../server/storage.ts";

export type Access = "granted" | "refused";

// The status the server answers a request made with `token` ("" for the cookie alone).
export type AskServer = (token: string) => Promise<number>;

// Whether the tab gets in, and whether it must forget the token it holds to do so (the cookie
// lets it in where that token no longer does).
export async function decideAccess(token: string, ask: AskServer): Promise<{ access: Access; forgetToken: boolean }> {
  try {
    if ((await ask(token)) !== 401) return { access: "granted", forgetToken: false };
    if (token === "" || (await ask("")) === 401) return { access: "refused", forgetToken: false };
    return { access: "granted", forgetToken: true };
  } catch {
    // A server that does not answer at all is no question of access: the editor says so itself.
    return { access: "granted", forgetToken: false };
  }
}

declare global {
  interface Window {
    // The first question, asked by the page itself while the editor's modules loaded (index.html).
    velmorAccessEarly?: { token: string; status: Promise<number> };
  }
}

export async function checkAccess(): Promise<Access> {
  const token = readPageToken(window.location, window.history);
  let early = window.velmorAccessEarly;
  window.velmorAccessEarly = undefined;
  const decided = await decideAccess(token, async (offered) => {
    // The page's own answer serves once, for the token it was asked with.
    if (early && early.token === offered) {
      const status = early.status;
      early = undefined;
      return status;
    }
    const headers: Record<string, string> = offered === "" ? {} : { Authorization: `Bearer ${offered}` };
    const response = await window.fetch("api/health", { headers, cache: "no-store" });
    // Read to its end, so that the request is over once its status is known.
    await response.text();
    return response.status;
  });
  if (decided.forgetToken) writeStored("session", TOKEN_KEY, "");
  return decided.access;
}
