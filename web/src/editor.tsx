import "./screens/screens.css";
import "./pages/pages.css";
import { mount } from "./screens/mount.tsx";
import { EditorPage } from "./pages/EditorPage.tsx";
import { claimTheOnlyTab } from "./screens/one_tab.ts";

mount(<EditorPage />);
claimTheOnlyTab();
