// The HMI page's list of screens, the form that makes a new one, and the inspection's logo.
import { useEffect, useState } from "react";
import { Button, FilePicker, RowButton, SelectField, TextField } from "../ui/index.ts";
import type { ServerLayer } from "../server/client.ts";
import type { ScreenLine } from "./screen_list.ts";
import type { Logo } from "./screen_model.ts";

interface ScreenChooserProps {
  server: ServerLayer;
  path: string;
  screens: ScreenLine[];
  view: string;
  onChoose: (view: string) => void;
  edit: (argv: string[]) => Promise<boolean>;
  revision: number;
}

export function ScreenChooser({ server, path, screens, view, onChoose, edit, revision }: ScreenChooserProps) {
  const [name, setName] = useState("");
  const [title, setTitle] = useState("");
  const [rows, setRows] = useState("12");
  const [theme, setTheme] = useState("dark");
  const [logo, setLogo] = useState<Logo | null>(null);

  useEffect(() => {
    let current = true;
    server
      .runVerb(["hmi", "logo", path])
      .then((answer) => {
        if (!current || answer.exit !== 0) return;
        const parsed = JSON.parse(answer.stdout || "null") as Logo | null;
        setLogo(parsed && typeof parsed.data === "string" ? parsed : null);
      })
      .catch(() => current && setLogo(null));
    return () => {
      current = false;
    };
  }, [server, path, revision]);

  const make = async () => {
    const argv = ["hmi", "new", path, name.trim(), "--rows", rows.trim() || "12", "--theme", theme];
    if (title.trim() !== "") argv.push("--title", title);
    if (await edit(argv)) {
      onChoose(name.trim());
      setName("");
      setTitle("");
    }
  };

  const setLogoFile = async (file: File) => {
    const uploaded = await server.upload(file, file.name);
    await edit(["hmi", "logo", "set", uploaded, path]);
  };

  return (
    <div className="hmi-chooser">
      <h3>Screens</h3>
      <ul className="hmi-screen-list">
        {screens.map((line) => (
          <li key={line.name}>
            <RowButton aria-pressed={line.name === view} onClick={() => onChoose(line.name)}>
              {line.title || line.name}
              <span className="hmi-quiet">
                {" "}
                {line.name} · {line.elements} elements{line.problems ? ` · ${line.problems} problems` : ""}
              </span>
            </RowButton>
          </li>
        ))}
      </ul>
      <form
        className="hmi-new"
        aria-label="New screen"
        onSubmit={(event) => {
          event.preventDefault();
          void make();
        }}
      >
        <TextField label="Name" placeholder="line3" value={name} onChange={setName} />
        <TextField label="Title" placeholder="Line 3" value={title} onChange={setTitle} />
        <TextField label="Rows" inputMode="numeric" value={rows} onChange={setRows} />
        <SelectField
          label="Theme"
          value={theme}
          options={[
            { value: "dark", label: "dark" },
            { value: "light", label: "light" },
          ]}
          onChange={setTheme}
        />
        <Button type="submit" disabled={name.trim() === ""}>
          New screen
        </Button>
      </form>
      <div className="hmi-logo-place" aria-label="Logo">
        <h3>Logo</h3>
        {logo ? <img className="hmi-logo-shown" src={logo.data} alt={logo.file} /> : <p className="hmi-quiet">no logo yet</p>}
        <FilePicker label="Picture file" choose="Choose a PNG or SVG…" accept="image/png,image/svg+xml" chosen={logo?.file} onPick={(file) => file && void setLogoFile(file)} />
        {logo ? (
          <Button onClick={() => void edit(["hmi", "logo", "rm", path])}>
            Remove the logo
          </Button>
        ) : null}
      </div>
    </div>
  );
}
