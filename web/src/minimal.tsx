// The benchmark's yardstick: React alone, drawing one line.
import { createRoot } from "react-dom/client";

createRoot(document.getElementById("root")!).render(<p data-ready="yes">ready</p>);
