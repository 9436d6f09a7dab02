import "./ui/tokens.css";
import "./ui/controls.css";
import "./screens/screens.css";
import "./pages/pages.css";
import "./shell/shell.css";
import "./shell/window_host.css";
import { mount } from "./screens/mount.tsx";
import { Shell } from "./shell/Shell.tsx";
import { claimTheOnlyTab } from "./screens/one_tab.ts";
import { checkAccess } from "./shell/access.ts";
import { NoAccessPage } from "./pages/NoAccessPage.tsx";

// Only a tab the server lets in becomes the editor and takes the one-tab rule from another tab.
void checkAccess().then((access) => {
  if (access === "refused") {
    mount(<NoAccessPage />);
    return;
  }
  mount(<Shell />);
  claimTheOnlyTab();
});
