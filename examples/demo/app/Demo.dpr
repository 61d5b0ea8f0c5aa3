program Demo;

uses
  Forms,
  Tools in '..\lib\Tools.pas',
  Main in 'Main.pas' {Form1};

{$R *.RES}

begin
  Application.Initialize;
  Application.Title := 'Customer Orders';
  Application.CreateForm(TForm1, Form1);
  Application.Run;
end.
