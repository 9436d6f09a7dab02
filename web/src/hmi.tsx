import "./screens/screens.css";
import { mount } from "./screens/mount.tsx";
import { HmiPage } from "./pages/HmiPage.tsx";

mount(<HmiPage />);
