program Demo;

uses
  Forms,
  Main in 'Main.pas' {Form1},
  Tools in 'lib\Tools.pas';

{$R *.RES}

begin
  Application.Initialize;
  Application.Title := 'Customer Orders';
  Application.CreateForm(TForm1, Form1);
  Application.Run;
end.
