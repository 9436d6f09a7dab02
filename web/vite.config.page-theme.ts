// A plugin for both builds' pages (vite.config.ts, vite.config.docs.ts): a script in the head of
// each page, after the page's own scripts, puts the colour scheme on it at once, as
// src/screens/theme.ts chooses it (the stored choice under "velmor-theme", else the system's
// preference), while the page's code and texts are on their way: the browser's first read of the
// stored choice takes it a while, and the page's own code reads it again at no cost.
import type { Plugin } from "vite";

const THEME_SCRIPT = `(function () {
  var theme = "";
  try {
    theme = localStorage.getItem("velmor-theme") || "";
  } catch (refused) {}
  if (theme !== "light" && theme !== "dark") {
    theme = window.matchMedia && matchMedia("(prefers-color-scheme: light)").matches ? "light" : "dark";
  }
  document.documentElement.dataset.theme = theme;
})();`;

export function pageTheme(): Plugin {
  return {
    name: "velmor-page-theme",
    // Ahead of the build's own tags: after a stylesheet's link, the script would wait for it. The
    // benchmark's page of React alone stays as it is, with no script of this client's.
    transformIndexHtml: {
      order: "pre",
      handler: (_html, page) => (page.path.endsWith("/minimal.html") ? [] : [{ tag: "script", children: THEME_SCRIPT, injectTo: "head" }]),
    },
  };
}
