import "./docs.css";
import { createRoot } from "react-dom/client";
import { applyTheme } from "./screens/theme.ts";

// The documentation viewer's page: the pages themselves come with the documentation.
applyTheme();
createRoot(document.getElementById("root")!).render(
  <main className="docs">
    <h1>Velmor documentation</h1>
  </main>,
);
