import "./screens/screens.css";
import "./pages/pages.css";
import "./shell/shell.css";
import { mount } from "./screens/mount.tsx";
import { Shell } from "./shell/Shell.tsx";
import { claimTheOnlyTab } from "./screens/one_tab.ts";

mount(<Shell />);
claimTheOnlyTab();
