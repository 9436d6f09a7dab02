import "./docs.css";
import { createRoot } from "react-dom/client";
import { applyTheme } from "./screens/theme.ts";
import { Viewer } from "./docs/Viewer.tsx";

// The documentation viewer's page: the index, the search and the pages the program carries.
applyTheme();
createRoot(document.getElementById("root")!).render(<Viewer />);
