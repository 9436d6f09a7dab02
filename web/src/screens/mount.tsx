// Draws a page's React tree into its #root once the theme is applied.
import { StrictMode, type ReactNode } from "react";
import { createRoot } from "react-dom/client";
import { pageServer } from "../server/page_server.ts";
import { applyTheme } from "./theme.ts";

declare global {
  interface Window {
    // The page's server layer, for the browser's console and the browser tests.
    velmorServer?: ReturnType<typeof pageServer>;
  }
}

export function mount(page: ReactNode): void {
  applyTheme();
  window.velmorServer = pageServer();
  createRoot(document.getElementById("root")!).render(<StrictMode>{page}</StrictMode>);
}
