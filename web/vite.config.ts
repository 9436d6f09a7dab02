// The editor's web client is built into plain pages that load hashed ES modules from assets/:
// the editor application, a shared runtime (React), a shared screens-and-styles module and the
// pages module, and the operator-screen page's module. The documentation viewer is a page of its
// own that carries its code (vite.config.docs.ts). The program carries the output in its asset
// table, so nothing is fetched from elsewhere at run time.
import { resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import { pageTheme } from "./vite.config.page-theme.ts";

const here = fileURLToPath(new URL(".", import.meta.url));

// The benchmark adds a page with React alone, the yardstick the editor page is timed against.
const pages: Record<string, string> = {
  editor: resolve(here, "index.html"),
  hmi: resolve(here, "hmi.html"),
};
if (process.env.VELMOR_WEB_BENCH === "1") pages.minimal = resolve(here, "minimal.html");

function chunkOf(id: string): string | undefined {
  if (/[\\/]node_modules[\\/](react|react-dom|scheduler)[\\/]/.test(id)) return "runtime";
  if (id.includes("/src/server/") || id.includes("/src/screens/")) return "screens";
  if (id.includes("/src/pages/")) return "pages";
  return undefined;
}

export default defineConfig({
  base: "./",
  plugins: [react(), pageTheme()],
  build: {
    outDir: process.env.VELMOR_WEB_OUT ?? resolve(here, "dist"),
    emptyOutDir: true,
    assetsDir: "assets",
    modulePreload: { polyfill: false },
    target: "es2022",
    rollupOptions: {
      input: pages,
      output: {
        entryFileNames: "assets/[name]-[hash].js",
        chunkFileNames: "assets/[name]-[hash].js",
        assetFileNames: "assets/[name]-[hash][extname]",
        manualChunks: chunkOf,
      },
    },
  },
});
