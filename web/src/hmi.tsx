import "./ui/tokens.css";
import "./ui/controls.css";
import "./screens/screens.css";
import { mount } from "./screens/mount.tsx";
import { HmiPage } from "./pages/HmiPage.tsx";

mount(<HmiPage />);
